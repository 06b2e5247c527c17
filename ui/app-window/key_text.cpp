/*
 * Passes key events from QML to the input mapping, keeping no state.
 */
#include "app-window/key_text.h"

#include "main/input_mapping.h"

QString KeyText::for_key(int key, const QString& text) const { return input_mapping::key_text_for(key, text); }
