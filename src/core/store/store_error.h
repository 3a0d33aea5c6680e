// SPDX-License-Identifier: MIT
// The one error of the store, thrown by its interfaces and by the SQLite wrapper under them.
#pragma once

#include "core/errors.h"

// The store could not be opened, read or written; the message names the file and the reason.
class StoreError : public QuillcastError {
public:
    using QuillcastError::QuillcastError;
};
