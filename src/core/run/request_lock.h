// SPDX-License-Identifier: MIT
// One Quillcast per folder owns the request file there.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// The lock beside the request file ("1.xml.lock"), held for as long as the returned object
// lives. Null with inUse set when another running Quillcast holds it; null with inUse clear
// when no lock can be made there at all (a folder that cannot be written, where the request
// file cannot be written either).
std::unique_ptr<QLockFile> LockRequestFile(const QString& folder, bool& inUse);

// What a second Quillcast started in a folder in use says before it offers to quit.
QString RequestFileInUseMessage(const QString& folder);
