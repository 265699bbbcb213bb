// The on-screen key bar: the keys that a phone's keyboard lacks, and Ctrl, Alt and Shift as
// sticky modifiers that hold for the next key (from the bar, the keyboard or typed text).  A tap
// keeps the focus (and the on-screen keyboard) where it is.
export class KeyBar {
  // press(key, up) gets each key tapped, pressed and released.
  constructor(element, press) {
    this.latched = { ctrl: false, alt: false, shift: false };
    this.modifiers = {};
    for (const control of element.querySelectorAll('button, summary')) {
      control.addEventListener('pointerdown', (e) => e.preventDefault());
      control.addEventListener('mousedown', (e) => e.preventDefault());
    }
    for (const button of element.querySelectorAll('button')) {
      const modifier = button.dataset.modifier;
      if (modifier) {
        this.modifiers[modifier] = button;
        button.setAttribute('aria-pressed', 'false');
        button.addEventListener('click', () => this.latch(modifier, !this.latched[modifier]));
        continue;
      }
      const { code, key } = button.dataset;
      const numLock = code.startsWith('Numpad');
      button.addEventListener('click', () => {
        press({ code, key, numLock }, false);
        press({ code, key, numLock }, true);
      });
    }
  }

  latch(modifier, on) {
    this.latched[modifier] = on;
    this.modifiers[modifier].setAttribute('aria-pressed', String(on));
  }

  // The latched modifiers, for one key; they are let go.
  takeLatched() {
    const latched = { ...this.latched };
    for (const modifier of Object.keys(this.latched)) {
      if (this.latched[modifier]) this.latch(modifier, false);
    }
    return latched;
  }
}
