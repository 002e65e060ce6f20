<?php
// Settings of the site: its name and the pages its menu links to (file => menu text).
declare(strict_types=1);

const SITE_NAME = 'My site';

const SITE_PAGES = [
    'index.php' => 'Home',
    'about.php' => 'About',
];
