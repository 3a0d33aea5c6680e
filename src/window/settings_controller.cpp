// SPDX-License-Identifier: MIT
#include "window/settings_controller.h"

#include "core/channels/endpoint_list.h"
#include "core/channels/key_check.h"
#include "core/channels/ping_targets.h"
#include "core/channels/search_console.h"
#include "core/channels/send_xml.h"
#include "core/errors.h"
#include "core/sources/feeds.h"
#include "window/settings_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

// Connects the Settings tab's controls to what they do: a click reads what is typed, has it
// checked, hands it to the host and ends in a status sentence. The key check, the feed search and
// the reading of the key file each have a task of their own, so one does not wait for another.
// Their work runs on copies, and only the callbacks touch the page. The page and the host are used
// throughout but not owned, so both have to stay valid as long as this object.
SettingsController::SettingsController(SettingsPage* page, HttpTransport transport,
                                       SettingsHost& host, QObject* parent)
    : QObject(parent), page_(page), transport_(std::move(transport)), host_(host),
      keyCheck_(this,
                [this](bool busy) {
                    // The site may take the request's whole time limit to answer.
                    if (busy)
                        checkKeyCaption_ = page_->checkKey->text();
                    // The caption is kept when the check starts and put back when it ends, so the
                    // page alone decides what the button says.
                    page_->checkKey->setEnabled(!busy);
                    page_->checkKey->setText(busy ? QStringLiteral("Checking…") : checkKeyCaption_);
                }),
      feedSearch_(this, [this](bool busy) { page_->findFeeds->setEnabled(!busy); }),
      keyFileCheck_(this) {
    bindClick(page_->applyEndpoints, &SettingsController::applyEndpointList);
    bindClick(page_->restoreEndpoints, &SettingsController::restoreDefaultEndpoints);
    bindClick(page_->applyChannels, &SettingsController::applyChannelSettings);
    bindClick(page_->checkKey, &SettingsController::checkIndexNowKey);
    bindClick(page_->findFeeds, &SettingsController::findFeeds);
    // This box takes effect at once, without applyChannels. It starts from the channels in use and
    // not from the typed ones, so text not yet applied in the other fields is not taken along.
    connect(page_->extendedPing, &QCheckBox::toggled, this, [this](bool on) {
        ChannelSettings channels = host_.channelsInUse();
        channels.extendedPing = on;
        host_.useChannels(channels);
    });
}

SettingsController::~SettingsController() {
    // The workers hold their own copies of what they use; they stop at once and are dropped.
    stop();
}

// Runs each handler inside the host's guard, so a handler can refuse its click by throwing and
// needs no handling of its own.
void SettingsController::bindClick(QPushButton* button, void (SettingsController::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { host_.runGuarded([this, handler] { (this->*handler)(); }); });
}

void SettingsController::stop() {
    keyCheck_.cancel();
    feedSearch_.cancel();
    keyFileCheck_.cancel();
}

void SettingsController::applyEndpointList() {
    // A list with a bad line is refused whole, and the list in use stays.
    const int count = host_.useEndpoints(ParseEndpointList(page_->endpointText().toStdString()));
    page_->showStatus(QStringLiteral("The endpoint list holds %1 entries.").arg(count));
}

void SettingsController::restoreDefaultEndpoints() {
    host_.useEndpoints(DefaultEndpoints());
    page_->showStatus(QStringLiteral("The endpoint list is back to its defaults."));
}

void SettingsController::applyChannelSettings() {
    ChannelSettings typed = page_->typedChannels();
    // The API's address is a setting of the file alone; the tab keeps it as it is.
    typed.searchConsoleApi = host_.channelsInUse().searchConsoleApi;
    // Checked before the host gets the settings: if this throws, the channels in use and the
    // status line stay as they were.
    CheckChannelSettings(typed);
    host_.useChannels(typed);
    // Names each channel that has a value. With an IndexNow key, no hub and a key file, the
    // summary reads "Notices sent after each blog: IndexNow, Search Console."
    QStringList on;
    if (!typed.indexNowKey.empty())
        on.append(QStringLiteral("IndexNow"));
    if (!typed.webSubHub.empty())
        on.append(QStringLiteral("WebSub"));
    if (!typed.searchConsoleKey.empty())
        on.append(QStringLiteral("Search Console"));
    const QString summary = on.isEmpty() ? QStringLiteral("No notices are sent.")
                                         : QStringLiteral("Notices sent after each blog: ") +
                                               on.join(QStringLiteral(", ")) + u'.';
    // Shown at once, since reading the key file may take a moment; the callback below shows the
    // same summary again with the finding after it.
    page_->showStatus(summary);
    if (typed.searchConsoleKey.empty())
        return;
    // The key file is read beside the window, and what it holds is said in a sentence.
    keyFileCheck_.run(
        [keyFile = typed.searchConsoleKey](const std::atomic_bool*) -> QString {
            // The settings are already in use by now, so a key file that cannot be read changes
            // only the sentence shown and undoes nothing.
            try {
                const ServiceAccountKey key = LoadServiceAccountKey(keyFile);
                return QStringLiteral("The Search Console key file holds the key of %1; add "
                                      "that address as a user of each blog's property.")
                    .arg(QString::fromStdString(key.clientEmail));
            } catch (const std::exception& error) {
                return QString::fromStdString(WithFullStop(error.what()));
            }
        },
        [this, summary](const QString& finding) {
            if (!keyFileCheck_.cancelled())
                page_->showStatus(summary + u' ' + finding);
        });
}

void SettingsController::checkIndexNowKey() {
    if (keyCheck_.running())
        return;
    const std::string blog = host_.blogAddress().toStdString();
    // Taken from the field and not from the channels in use, so a key can be checked before it is
    // applied.
    const std::string key = page_->indexNowKey->text().trimmed().toStdString();
    // What can be refused without a request is refused here, as an error of the click.
    KeyCheckRequest(blog, key);
    // The blog and the key are copied, so typing on while the check runs does not change what is
    // checked.
    keyCheck_.run(
        [blog, key, transport = transport_](const std::atomic_bool* cancelled) -> QString {
            try {
                return QString::fromStdString(CheckKeyFile(blog, key, transport, cancelled));
            } catch (const std::exception& error) {
                return QString::fromStdString(WithFullStop(error.what()));
            }
        },
        [this](const QString& finding) {
            if (!keyCheck_.cancelled())
                page_->showStatus(finding);
        });
}

void SettingsController::findFeeds() {
    if (feedSearch_.running())
        return;
    // Each page takes up to the request's time limit, so the pages are read beside the window.
    const QStringList blogs = host_.blogs();
    page_->showStatus(
        QStringLiteral("Reading the pages of %1 blogs for their feeds…").arg(blogs.size()));
    // The search works on the list as it was at the click; blogs added or removed meanwhile do not
    // change which pages are read.
    feedSearch_.run(
        [blogs, transport = transport_](const std::atomic_bool* cancelled) {
            FeedSearch search;
            for (const QString& blog : blogs) {
                if (*cancelled)
                    break;
                const std::string url = CompleteScheme(blog.toStdString());
                try {
                    // An address that cannot be completed is thrown to the catch below, so it
                    // counts as an unread page and the search goes on with the next blog.
                    if (url.empty())
                        throw InputError("\"" + blog.toStdString() + "\" is not an address");
                    const std::string feed = ReadFeedLink(url, transport, cancelled);
                    // A page that was read but names no feed counts neither as found nor as
                    // unread. Of 5 blogs, 3 with feeds, 1 without and 1 that failed give "Found
                    // the feeds of 3 of 5 blogs. 1 page could not be read: " and the reason.
                    if (!feed.empty())
                        search.found.insert(blog, QString::fromStdString(feed));
                } catch (const std::exception& error) {
                    if (*cancelled)
                        break; // stopped, not unreadable
                    // The old count is compared, so only the first failure sees 0 and sets the
                    // reason; later ones just add to the count.
                    if (search.unread++ == 0)
                        search.firstError = QString::fromStdString(error.what());
                }
            }
            search.stopped = *cancelled;
            return search;
        },
        [this](const FeedSearch& search) { feedsFound(search); });
}

// Unlike the callbacks of the other two tasks, the one that leads here does not ask whether the
// task was cancelled, so a stopped search can still hand over its finds.
void SettingsController::feedsFound(const FeedSearch& search) {
    // Feeds found before a stop are kept.
    if (!search.found.isEmpty())
        host_.addFeeds(search.found);
    // Has to follow addFeeds(), because showFeeds() reads the feeds back from the host.
    showFeeds();
    QString summary = QStringLiteral("Found the feeds of %1 of %2 blogs.")
                          .arg(search.found.size())
                          .arg(host_.blogs().size());
    if (search.stopped)
        summary = QStringLiteral("Stopped before the last page: ") + summary;
    if (search.unread > 0) {
        const QString reason =
            QString::fromStdString(WithFullStop(search.firstError.toStdString()));
        // In the plural form the number is filled in before the reason, so the reason's own text
        // is never searched for a marker.
        summary += search.unread == 1 ? QStringLiteral(" 1 page could not be read: ") + reason
                                      : QStringLiteral(" %1 pages could not be read; the first: %2")
                                            .arg(search.unread)
                                            .arg(reason);
    }
    page_->showStatus(summary);
}

void SettingsController::showFeeds() {
    page_->showFeeds(host_.blogs(), host_.feeds());
}
