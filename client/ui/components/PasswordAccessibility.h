#pragma once

/// Qt Quick 6.4 hands a password field's typed text to assistive technology as its value and
/// through its text interface, and has no switch against it. This installs an accessibility
/// factory that gives every masked text input an interface of its own: its label's name, the
/// password-field state, focus and geometry, and never the characters. Safe to call more than once.
void installPasswordAccessibility();
