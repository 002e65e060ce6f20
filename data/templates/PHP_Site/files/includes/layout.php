<?php
// The frame every page shares: head, menu and footer. A page calls page_header() first and
// page_footer() last, and prints its own content in between.
declare(strict_types=1);

require_once __DIR__ . '/config.php';

// Text made safe to print inside HTML.
function e(string $text): string
{
    return htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
}

function page_header(string $title): void
{
    $current = basename($_SERVER['SCRIPT_NAME'] ?? 'index.php');
    ?>
<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title><?= e($title) ?> - <?= e(SITE_NAME) ?></title>
  <link rel="stylesheet" href="css/style.css">
</head>
<body>
  <header class="site-header">
    <h1><?= e(SITE_NAME) ?></h1>
    <nav>
<?php foreach (SITE_PAGES as $file => $label): ?>
      <a href="<?= e($file) ?>"<?= $file === $current ? ' class="current"' : '' ?>><?= e($label) ?></a>
<?php endforeach; ?>
    </nav>
  </header>
  <main>
<?php
}

function page_footer(): void
{
    ?>
  </main>
  <footer class="site-footer">
    <p>&copy; <?= date('Y') ?> <?= e(SITE_NAME) ?></p>
  </footer>
</body>
</html>
<?php
}
