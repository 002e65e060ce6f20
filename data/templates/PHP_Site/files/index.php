<?php
// The home page: greets the visitor by the name given in the address (index.php?name=Ana).
declare(strict_types=1);

require_once __DIR__ . '/includes/layout.php';

$name = trim((string)($_GET['name'] ?? ''));

page_header('Home');
?>
    <h2>Hello, <?= e($name !== '' ? $name : 'world') ?>!</h2>
    <p>This page is <code>index.php</code>. The shared head, menu and footer are in
       <code>includes/layout.php</code>, the site's name and menu in
       <code>includes/config.php</code>.</p>
    <form method="get">
      <label for="name">Your name</label>
      <input id="name" name="name" value="<?= e($name) ?>">
      <button type="submit">Greet me</button>
    </form>
<?php
page_footer();
