#pragma once

/// Qt Quick 6.4 reports a disabled button as enabled to assistive technology, and still runs its
/// press action: a control greyed on screen is offered to a screen reader as if it worked. This
/// installs an accessibility factory that gives every button-like control (buttons, tool buttons,
/// tabs, menu items, check boxes, switches, list entries) an interface whose state follows the
/// control's enabled state, that offers no action while it is disabled, and that announces the
/// change. Safe to call more than once; install it before Qt Quick loads, as the password one.
void installControlAccessibility();
