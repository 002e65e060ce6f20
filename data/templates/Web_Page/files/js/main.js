// Keeps the footer's year current and answers the contact form without leaving the page.
document.getElementById('year').textContent = new Date().getFullYear();

document.querySelector('.contact').addEventListener('submit', function (event) {
  event.preventDefault();
  var name = document.getElementById('name').value.trim();
  this.replaceWith(Object.assign(document.createElement('p'), {
    textContent: 'Thank you, ' + (name || 'stranger') + '. Your message was not sent anywhere yet: connect the form to your server.'
  }));
});
