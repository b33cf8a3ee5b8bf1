// For tests that render animated components in happy-dom: it rejects a
// cancelled animation's `finished` promise without marking it handled (as
// browsers do), and the animation runtime cancels animations whenever a
// target changes, so each cancel would surface as an unhandled rejection.
// Importing this module once per test file is enough.
const probe = document.createElement("div").animate([], {});
const AnimationClass = probe.constructor as { prototype: { cancel(): void; finished: Promise<unknown> } };
const cancel = AnimationClass.prototype.cancel;
AnimationClass.prototype.cancel = function (this: { finished: Promise<unknown> }) {
  this.finished.catch(() => {});
  cancel.call(this);
};
