// Sends clicks on links meant for a new window (target "_blank") with a web, mail or telephone
// address to the user's default handler instead of letting the page navigate.
(function () {
  'use strict';
  // The top frame only; frames inside the page are left alone.
  if (window !== window.top) {
    return;
  }
  var prefixes = ['http://', 'https://', 'mailto:', 'tel:'];

  function opensOutside(href) {
    return href !== '' && prefixes.some(function (prefix) {
      return href.startsWith(prefix);
    });
  }

  function install() {
    var body = document.body;
    if (!body) {
      return;
    }
    body.addEventListener('click', function (event) {
      var node = event.target;
      while (node && !(node.nodeType === 1 && node.matches('a'))) {
        node = node.parentElement;
      }
      if (!node) {
        return;
      }
      var href = node.href;
      if (typeof href === 'string' && opensOutside(href) && node.target === '_blank') {
        window.QuillstoneBridge.invoke('plugin:shell|open', { path: href }).catch(function () {});
        event.preventDefault();
      }
    });
  }

  if (document.readyState === 'interactive' || document.readyState === 'complete') {
    install();
  } else {
    window.addEventListener('DOMContentLoaded', install, true);
  }
})();
