// SPDX-License-Identifier: MIT
#include "core/channels/channel_settings.h"

#include "core/channels/indexnow.h"
#include "core/channels/websub.h"

// Runs each channel's own check, and only for a channel that is on: with no IndexNow key, a
// malformed engine or key location passes unseen.
void CheckChannelSettings(const ChannelSettings& channels) {
    if (!channels.indexNowKey.empty()) {
        CheckIndexNowKey(channels.indexNowKey);
        IndexNowEngineBase(channels.indexNowEngine);
        if (!channels.indexNowKeyLocation.empty())
            CheckIndexNowKeyLocation(channels.indexNowKeyLocation);
    }
    if (!channels.webSubHub.empty())
        CheckWebSubHub(channels.webSubHub);
}
