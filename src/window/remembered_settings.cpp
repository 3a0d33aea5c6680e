// SPDX-License-Identifier: MIT
#include "window/remembered_settings.h"

#include "core/channels/ping_targets.h"
#include "core/errors.h"
#include "core/settings/user_settings.h"
#include "core/text/blog_list.h"
#include "widgets/radio_group.h"
#include "window/settings_page.h"
#include "window/window_text.h"

#include <QCheckBox>
#include <QLineEdit>

// Keeps the remembered values in members, so they can be saved whether or not the Settings page
// has been built. The store may be null; then nothing is loaded or saved. The intervals are saved
// on editingFinished, when the user presses Enter or leaves the field, not at each key.
RememberedSettings::RememberedSettings(SettingsStore* store, Controls controls,
                                       std::function<void(const QString&)> report, QObject* parent)
    : QObject(parent), store_(store), controls_(controls), report_(std::move(report)) {
    for (QLineEdit* interval : {controls_.xmlInterval, controls_.webInterval})
        connect(interval, &QLineEdit::editingFinished, this, &RememberedSettings::save);
}

// Fills a newly built page from the members, then connects its boxes. Each call connects them
// again, so call it once per page.
void RememberedSettings::showOn(SettingsPage* page) {
    page_ = page;
    // While this is set save() returns at once, so signals set off by filling the controls write
    // nothing to the store.
    restoring_ = true;
    page_->showEndpoints(controls_.endpoints->items());
    page_->showChannels(channels_);
    page_->skipDead->setChecked(skipDead_);
    page_->changedOnly->setChecked(changedOnly_);
    page_->checkPages->setChecked(checkPages_);
    restoring_ = false;
    for (auto [box, value] :
         {std::pair{page_->skipDead, &skipDead_}, std::pair{page_->changedOnly, &changedOnly_},
          std::pair{page_->checkPages, &checkPages_}}) {
        // The pointer leads to a member of this object, which is also the connection's context, so
        // the handler cannot outlive it. The value is stored before save() reads it.
        connect(box, &QCheckBox::toggled, this, [this, value = value](bool on) {
            *value = on;
            save();
        });
    }
}

// Returns the problem that loading reported, or an empty text. Without a store it returns early
// and leaves the controls as they are.
std::string RememberedSettings::restore() {
    if (!store_)
        return {};
    std::string problem;
    const UserSettings settings = store_->load(&problem);
    restoring_ = true;
    // An interval that was not remembered leaves the text already in its field.
    if (settings.xmlInterval)
        controls_.xmlInterval->setText(*settings.xmlInterval);
    if (settings.webInterval)
        controls_.webInterval->setText(*settings.webInterval);
    showEndpoints(settings.endpoints ? *settings.endpoints : DefaultEndpoints());
    channels_ = settings.channels;
    skipDead_ = settings.skipDead;
    changedOnly_ = settings.changedOnly;
    checkPages_ = settings.checkPages;
    watchedPages_ = settings.watchedPages;
    // Setting these boxes can fire the handlers from showOn(). They write back the same values,
    // and restoring_ holds off the save.
    if (page_) {
        page_->showChannels(channels_);
        page_->skipDead->setChecked(skipDead_);
        page_->changedOnly->setChecked(changedOnly_);
        page_->checkPages->setChecked(checkPages_);
    }
    restoring_ = false;
    return problem;
}

void RememberedSettings::save() {
    if (!store_ || restoring_)
        return;
    // Starts from empty settings, so each remembered value must be copied in here or it is lost at
    // the next save. That is why watchedPages_ is passed along too.
    UserSettings settings;
    settings.xmlInterval = controls_.xmlInterval->text();
    settings.webInterval = controls_.webInterval->text();
    const QStringList endpoints = controls_.endpoints->items();
    // Endpoints equal to the defaults are left unset, so restore() takes whatever
    // DefaultEndpoints() then returns. The comparison heeds order: the same entries rearranged are
    // stored.
    if (endpoints != ToStringList(DefaultEndpoints())) {
        std::vector<std::string> entries;
        for (const auto& entry : endpoints)
            entries.push_back(entry.toStdString());
        settings.endpoints = std::move(entries);
    }
    settings.channels = channels_;
    settings.skipDead = skipDead();
    settings.changedOnly = changedOnly();
    settings.checkPages = checkPages();
    settings.watchedPages = watchedPages_;
    try {
        store_->save(settings);
    } catch (const QuillcastError& error) {
        report_(QStringLiteral("The settings were not saved: ") +
                QString::fromStdString(WithFullStop(error.what())));
    }
}

void RememberedSettings::saveBlogList(const QStringList& blogs,
                                      const QHash<QString, QString>& feeds) {
    if (!store_)
        return;
    QStringList lines;
    // A blog without a feed gets an empty feed text from value().
    for (const auto& blog : blogs)
        lines.append(JoinBlogLine(blog, feeds.value(blog)));
    try {
        store_->saveBlogList(lines);
    } catch (const QuillcastError& error) {
        report_(QStringLiteral("The blog list was not remembered: ") +
                QString::fromStdString(WithFullStop(error.what())));
    }
}

void RememberedSettings::showEndpoints(const std::vector<std::string>& entries) {
    controls_.endpoints->setItems(ToStringList(entries));
    // The page is given what the endpoints control holds after the change, so both show the same
    // list.
    if (page_)
        page_->showEndpoints(controls_.endpoints->items());
}

void RememberedSettings::setChannels(const ChannelSettings& channels) {
    channels_ = channels;
    save();
}
