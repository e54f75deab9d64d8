/*
 * Defines only the destructor; back() is left to derived screens.
 */
#include "ui/views/PlaceholderScreen.h"

PlaceholderScreen::~PlaceholderScreen() = default;
