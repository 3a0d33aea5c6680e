// SPDX-License-Identifier: MIT
#include "window/settings_page.h"

#include "core/channels/indexnow.h"
#include "core/channels/websub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// Builds the Settings tab and carries values between its widgets and plain settings. The
// constructor creates, names and lays out the controls but connects a single signal, between two
// check boxes; the buttons are left for other code to bind. showChannels() and typedChannels() are
// the two directions of one mapping, so a channel field added to one usually belongs in the other.
// The feed table draws from a small read-only model, which showFeeds() refills as a whole.
void FeedTableModel::show(QStringList blogs, QHash<QString, QString> feeds) {
    // Both members change between begin and end, so an attached view drops its old indexes and
    // does not pair the new blogs with the old feeds.
    beginResetModel();
    blogs_ = std::move(blogs);
    feeds_ = std::move(feeds);
    endResetModel();
}

// A valid parent is a cell, and cells of a flat table have no children; Qt expects 0 there.
int FeedTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(blogs_.size());
}

int FeedTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant FeedTableModel::data(const QModelIndex& index, int role) const {
    // For other roles an empty QVariant lets the view use its defaults. The row check keeps an
    // index past the end of the list from reaching blogs_.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= blogs_.size())
        return {};
    const QString& blog = blogs_[index.row()];
    if (index.column() == 0)
        return blog;
    // The lookup needs the blog's exact text as key. value() gives an empty string for a missing
    // key, so a blog without an entry and one with an empty feed both show as not known.
    const QString feed = feeds_.value(blog);
    return feed.isEmpty() ? QStringLiteral("(not known)") : feed;
}

QVariant FeedTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    return section == 0 ? QStringLiteral("Blog") : QStringLiteral("Feed");
}

namespace {

// Returns the same pointer with its own type, so that a widget can be created, named and assigned
// in one expression. The object name is what findChild() and style sheets go by, so renaming one
// can break code that looks it up.
template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

// Each widget gets a parent when created and each inner layout is added to an outer one, so Qt's
// object tree frees them all with the page.
SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsPage"));

    auto* endpoints = new QGroupBox(QStringLiteral("XML-RPC endpoints, one per line"), this);
    endpointEdit = Named(new QPlainTextEdit(endpoints), "endpointEdit");
    endpointEdit->setAccessibleName(QStringLiteral("XML-RPC endpoints"));
    // One line is one entry, so a long address scrolls sideways instead of wrapping and looking
    // like two.
    endpointEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    applyEndpoints =
        Named(new QPushButton(QStringLiteral("Use This List"), endpoints), "applyEndpoints");
    restoreEndpoints =
        Named(new QPushButton(QStringLiteral("Restore Defaults"), endpoints), "restoreEndpoints");
    extendedPing =
        Named(new QCheckBox(QStringLiteral("Send extendedPing with the feed address when a blog's "
                                           "feed is known"),
                            endpoints),
              "extendedPing");
    skipDead =
        Named(new QCheckBox(QStringLiteral("Leave out targets that no longer answer"), endpoints),
              "skipDead");
    auto* endpointButtons = new QHBoxLayout;
    endpointButtons->addWidget(applyEndpoints);
    endpointButtons->addWidget(restoreEndpoints);
    // The stretch takes the spare width, which keeps both buttons at their natural size on the
    // left.
    endpointButtons->addStretch();
    auto* endpointLayout = new QVBoxLayout(endpoints);
    endpointLayout->addWidget(endpointEdit);
    endpointLayout->addLayout(endpointButtons);
    endpointLayout->addWidget(extendedPing);
    endpointLayout->addWidget(skipDead);

    auto* notices = new QGroupBox(QStringLiteral("Notices after each blog's web forms"), this);
    indexNowKey = Named(new QLineEdit(notices), "indexNowKey");
    indexNowKey->setPlaceholderText(QStringLiteral("off; 8 to 128 letters, digits and dashes"));
    indexNowEngine = Named(new QLineEdit(notices), "indexNowEngine");
    // The default engine is shown as a placeholder only: text() stays empty, and typedChannels()
    // then reports an empty engine, not this one.
    indexNowEngine->setPlaceholderText(QString::fromStdString(kDefaultIndexNowEngine));
    indexNowKeyLocation = Named(new QLineEdit(notices), "indexNowKeyLocation");
    indexNowKeyLocation->setPlaceholderText(QStringLiteral("optional; KEY.txt at the site's root"));
    changedOnly =
        Named(new QCheckBox(QStringLiteral("Announce only what changed"), notices), "changedOnly");
    changedOnly->setToolTip(QStringLiteral(
        "A run first reads each blog's sitemap and feed; a blog with nothing changed since the "
        "last run is left out (no ping, web form or notice), and the notices of the others name "
        "only the pages that changed."));
    checkPages = Named(
        new QCheckBox(QStringLiteral("Look at each changed page before announcing it"), notices),
        "checkPages");
    checkPages->setToolTip(QStringLiteral(
        "With \"Announce only what changed\", each changed page is fetched once first: a page "
        "not live yet waits, one that says noindex or names another canonical address is left "
        "out, and a page gone from the sitemap and feed that answers 404 or 410 is announced as "
        "removed. The Pages tab shows what became of each."));
    checkKey = Named(new QPushButton(QStringLiteral("Check Key"), notices), "checkKey");
    webSubHub = Named(new QLineEdit(notices), "webSubHub");
    webSubHub->setPlaceholderText(QStringLiteral("off; for example ") +
                                  QString::fromStdString(kSuggestedWebSubHub));
    applyChannels = Named(new QPushButton(QStringLiteral("Apply"), notices), "applyChannels");
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(indexNowKey);
    keyRow->addWidget(checkKey);
    auto* form = new QFormLayout(notices);
    form->addRow(QStringLiteral("IndexNow key:"), keyRow);
    form->addRow(QStringLiteral("IndexNow engine:"), indexNowEngine);
    form->addRow(QStringLiteral("IndexNow key location:"), indexNowKeyLocation);
    form->addRow(QStringLiteral("WebSub hub:"), webSubHub);
    // With an empty label text no label is made, and the check box lines up with the fields above
    // it.
    form->addRow(QString(), changedOnly);
    form->addRow(QString(), checkPages);
    // Looking at the pages is part of announcing only what changed.
    checkPages->setEnabled(changedOnly->isChecked());
    // toggled fires only on a change, which is why the starting state is set by hand above. It
    // also fires when code calls setChecked(), so filling in stored settings keeps the two in
    // step. Disabling checkPages leaves its tick as it was.
    connect(changedOnly, &QCheckBox::toggled, checkPages, &QWidget::setEnabled);
    auto* applyRow = new QHBoxLayout;
    applyRow->addWidget(applyChannels);
    applyRow->addStretch();
    // This has to stay the last row added here, because the Google group is later inserted at
    // rowCount() - 1. With seven rows the group takes index 6 and the Apply row moves to 7, below
    // it.
    form->addRow(QString(), applyRow);
    indexNowKey->setAccessibleName(QStringLiteral("IndexNow key"));
    indexNowEngine->setAccessibleName(QStringLiteral("IndexNow engine"));
    indexNowKeyLocation->setAccessibleName(QStringLiteral("IndexNow key location"));
    webSubHub->setAccessibleName(QStringLiteral("WebSub hub"));

    // Google takes no anonymous ping: sitemaps go to Search Console with a service account's key.
    auto* google = new QGroupBox(QStringLiteral("Google Search Console"), notices);
    searchConsoleKey = Named(new QLineEdit(google), "searchConsoleKey");
    searchConsoleKey->setPlaceholderText(QStringLiteral("off; the path of a service-account key "
                                                        "file (JSON)"));
    searchConsoleKey->setAccessibleName(QStringLiteral("Google Search Console key file"));
    searchConsoleForm = Named(new QComboBox(google), "searchConsoleForm");
    // The second argument is the value that is stored and looked up; the first is only shown. The
    // order matters too: showChannels() falls back to index 0, and typedChannels() treats index 0
    // as the default that is not written.
    searchConsoleForm->addItem(QStringLiteral("URL prefix (https://www.myblog.com/)"),
                               QStringLiteral("url-prefix"));
    searchConsoleForm->addItem(QStringLiteral("Domain (sc-domain:myblog.com)"),
                               QStringLiteral("domain"));
    searchConsoleForm->setAccessibleName(QStringLiteral("Search Console property"));
    searchConsoleHelp =
        Named(new QLabel(QStringLiteral(
                             "After each blog's web forms its sitemap goes to the blog's property. "
                             "Add the key's service account as a user of the property (Search "
                             "Console, Settings, Users and permissions); chmod 600 the key file."),
                         google),
              "searchConsoleHelp");
    // Without wrapping, the label would ask for the width of its whole text and force the tab
    // wide.
    searchConsoleHelp->setWordWrap(true);
    searchConsoleHelp->setToolTip(QStringLiteral(
        "Make a service account and a JSON key for it in Google Cloud, with the Search Console "
        "API enabled, and add the account's e-mail address as a user of each blog's property "
        "(Search Console, Settings, Users and permissions). The key file must be readable by you "
        "alone (chmod 600 FILE); Quillcast keeps its path, never the key."));
    auto* googleForm = new QFormLayout(google);
    googleForm->addRow(QStringLiteral("Google Search Console key file:"), searchConsoleKey);
    googleForm->addRow(QStringLiteral("Property:"), searchConsoleForm);
    // Added without a label, the help text spans both columns of the form.
    googleForm->addRow(searchConsoleHelp);
    // Applied with the other notices, by their Apply button below it.
    form->insertRow(form->rowCount() - 1, google);

    auto* feeds = new QGroupBox(QStringLiteral("Feeds of the blogs"), this);
    feedTable = Named(new QTableView(feeds), "feedTable");
    // The view does not take ownership of the model. It is set once, and later lists reach the
    // table through the model's reset.
    feedTable->setModel(&feedModel_);
    feedTable->setAccessibleName(QStringLiteral("Feeds of the blogs"));
    // Fixed widths and row heights: measuring the contents would read every row of a long list.
    feedTable->horizontalHeader()->setStretchLastSection(true);
    // In effect this is the width of the Blog column, since Feed, the last one, stretches over the
    // rest.
    feedTable->horizontalHeader()->setDefaultSectionSize(220);
    feedTable->verticalHeader()->hide();
    // Row height follows the page's font: a font 16 pixels high gives rows of 22.
    feedTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    feedTable->setWordWrap(false);
    feedTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    findFeeds = Named(new QPushButton(QStringLiteral("Find Feeds"), feeds), "findFeeds");
    auto* feedLayout = new QVBoxLayout(feeds);
    feedLayout->addWidget(feedTable);
    // The alignment keeps the button at its own width; otherwise the vertical layout would stretch
    // it across the group.
    feedLayout->addWidget(findFeeds, 0, Qt::AlignLeft);

    statusLine = Named(new QLabel(this), "settingsStatus");
    statusLine->setWordWrap(true);
    // Lets the user select a message with the mouse and copy it.
    statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(endpoints);
    auto* right = new QVBoxLayout;
    right->addWidget(notices);
    // The stretch gives spare height to the feed table, while the notices above keep the height
    // they need.
    right->addWidget(feeds, 1);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    // The columns take all the spare height, so the status line below gets only what its text
    // needs.
    layout->addLayout(columns, 1);
    layout->addWidget(statusLine);
}

// Replaces whatever is in the edit, text typed but not yet applied included, and clears its undo
// history.
void SettingsPage::showEndpoints(const QStringList& entries) {
    endpointEdit->setPlainText(entries.join(u'\n'));
}

// The text comes back as typed, with blank lines and stray spaces; splitting and checking it is up
// to the caller.
QString SettingsPage::endpointText() const {
    return endpointEdit->toPlainText();
}

// Fills only the controls that stand for a ChannelSettings field used here. skipDead, changedOnly
// and checkPages are not touched and have to be set separately.
void SettingsPage::showChannels(const ChannelSettings& channels) {
    extendedPing->setChecked(channels.extendedPing);
    indexNowKey->setText(QString::fromStdString(channels.indexNowKey));
    indexNowEngine->setText(QString::fromStdString(channels.indexNowEngine));
    indexNowKeyLocation->setText(QString::fromStdString(channels.indexNowKeyLocation));
    webSubHub->setText(QString::fromStdString(channels.webSubHub));
    searchConsoleKey->setText(QString::fromStdString(channels.searchConsoleKey));
    // The items' data is lower case and findData() matches case, hence toLower(): "Domain" becomes
    // "domain" and finds index 1. An empty or unknown form gives -1 and is shown as index 0, so
    // typedChannels() then reads it back as not set.
    const int form = searchConsoleForm->findData(
        QString::fromStdString(channels.searchConsolePropertyForm).toLower());
    searchConsoleForm->setCurrentIndex(form < 0 ? 0 : form);
}

// Starts from a default ChannelSettings, so a field with no control on this tab, such as
// searchConsoleApi, comes back at its default, whatever showChannels() was given. A caller that
// wants to keep such a field has to carry it over.
ChannelSettings SettingsPage::typedChannels() const {
    ChannelSettings channels;
    channels.extendedPing = extendedPing->isChecked();
    // Trimming drops spaces or a line end pasted along with a value, and makes a field of nothing
    // but spaces count as empty. The key's format is not checked here.
    channels.indexNowKey = indexNowKey->text().trimmed().toStdString();
    channels.indexNowEngine = indexNowEngine->text().trimmed().toStdString();
    channels.indexNowKeyLocation = indexNowKeyLocation->text().trimmed().toStdString();
    channels.webSubHub = webSubHub->text().trimmed().toStdString();
    channels.searchConsoleKey = searchConsoleKey->text().trimmed().toStdString();
    // The URL prefix is the default form, and stays unwritten until another is chosen.
    if (searchConsoleForm->currentIndex() > 0)
        channels.searchConsolePropertyForm =
            searchConsoleForm->currentData().toString().toStdString();
    return channels;
}

// Takes the full list each time, not additions: a blog missing from it disappears from the table,
// and a feed whose blog is not listed is not shown.
void SettingsPage::showFeeds(const QStringList& blogs, const QHash<QString, QString>& feeds) {
    feedModel_.show(blogs, feeds);
}

// Replaces the message before it; an empty text blanks the line.
void SettingsPage::showStatus(const QString& text) {
    statusLine->setText(text);
}
