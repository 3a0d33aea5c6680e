// SPDX-License-Identifier: MIT
// Small pieces of text the window shows, and the names it gives its fields.
#pragma once

#include "core/channels/ping_verdict.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QWidget;

QStringList ToStringList(const std::vector<std::string>& entries);
// The host name of an endpoint entry or a service's address.
QString HostOf(const QString& entry);
// "Accepted by HOST: Thanks for the ping." or "Refused by HOST: HTTP 404".
QString VerdictMessage(const QString& host, const PingVerdict& verdict);
// Screen readers and UI automation read a button, a label or a group box by its text, which Qt
// follows as the text changes; an edit field has no text of its own to go by, so it takes its
// label's.
void NameFieldsAfterTheirLabels(QWidget* root);
