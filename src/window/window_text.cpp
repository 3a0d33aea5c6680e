// SPDX-License-Identifier: MIT
#include "window/window_text.h"

#include "core/channels/endpoint_list.h"

#include <QLabel>

// Converts between the core's standard strings and Qt text, words a ping's verdict for display,
// and names widgets after the labels tied to them.
QStringList ToStringList(const std::vector<std::string>& entries) {
    QStringList list;
    for (const auto& entry : entries)
        list.append(QString::fromStdString(entry));
    return list;
}

QString HostOf(const QString& entry) {
    return QString::fromStdString(TargetHost(entry.toStdString()));
}

QString VerdictMessage(const QString& host, const PingVerdict& verdict) {
    const QString reason = QString::fromStdString(ReasonWithSource(verdict));
    // An empty reason leaves out the colon as well.
    return (verdict.accepted ? QStringLiteral("Accepted by ") : QStringLiteral("Refused by ")) +
           host + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

void NameFieldsAfterTheirLabels(QWidget* root) {
    for (auto* label : root->findChildren<QLabel*>()) {
        // A label without a buddy names nothing, and a name already set is kept, so a second call
        // leaves named fields alone.
        if (label->buddy() && label->buddy()->accessibleName().isEmpty())
            label->buddy()->setAccessibleName(label->text().trimmed());
    }
}
