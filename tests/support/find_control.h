// SPDX-License-Identifier: MIT
// The control of the window with that object name; a test that asks for one the window lacks
// stops at once, naming it.
#pragma once

#include <QObject>
#include <QString>

template <class T> T* FindControl(const QObject& window, const char* name) {
    auto* control = window.findChild<T*>(QString::fromLatin1(name));
    if (!control)
        qFatal("no control named %s", name);
    return control;
}
