// SPDX-License-Identifier: MIT
#include "platform/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
// Long enough for a notification daemon that is started on demand.
constexpr int kAnswerMs = 10000;

} // namespace

std::string ShowDesktopNotification(const std::string& summary, const std::string& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return "there is no session bus";
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                       kService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.quillcast.Quillcast"));
    // The body is plain text; a server that reads markup would take an address's "&" as one.
    QString text = QString::fromStdString(body).toHtmlEscaped();
    call << QStringLiteral("Quillcast") << uint(0) << QStringLiteral("quillcast")
         << QString::fromStdString(summary) << text << QStringList() << hints << int(-1);
    const QDBusMessage answer = bus.call(call, QDBus::Block, kAnswerMs);
    if (answer.type() == QDBusMessage::ErrorMessage)
        return "the notification service " +
               (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                    ? std::string("is not running")
                    : "answered " + answer.errorMessage().toStdString());
    return {};
}
