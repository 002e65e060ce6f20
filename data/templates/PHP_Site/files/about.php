<?php
// A second page: add pages like this one and list them in includes/config.php.
declare(strict_types=1);

require_once __DIR__ . '/includes/layout.php';

page_header('About');
?>
    <h2>About</h2>
    <p>Write here what the site is about.</p>
    <p>Served by PHP <?= e(PHP_VERSION) ?>.</p>
<?php
page_footer();
