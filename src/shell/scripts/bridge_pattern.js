// Publishes how the page talks to the native side, frozen all the way down.
(function () {
  'use strict';
  // The top frame only; frames inside the page are left alone.
  if (window !== window.top) {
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
