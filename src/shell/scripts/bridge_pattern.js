// Publishes how the page talks to the native side, frozen all the way down.
(function () {
  'use strict';
  // The top frame only; frames inside the page are left alone.
  if (window !== window.top) {
    return;
  }
  // Only web documents get the bridge: the program's own built-in pages (the failure page) are
  // shown under another scheme and must not reach native code.
  var scheme = window.location.protocol;
  if (scheme !== 'http:' && scheme !== 'https:') {
    return;
  }
  function deepFreeze(value) {
    Object.getOwnPropertyNames(value).forEach(function (name) {
      var member = value[name];
      if (member && typeof member === 'object') {
        deepFreeze(member);
      }
    });
    return Object.freeze(value);
  }
  Object.defineProperty(window, 'QuillstonePattern', {
    value: deepFreeze(/*@pattern@*/ null),
    enumerable: false,
  });
})();
