// SPDX-License-Identifier: MIT
// Which notices a blog or its changed pages get from the channels beyond the endpoint list and
// the web forms (IndexNow, WebSub), ready to send. The run and the command send them through
// HttpPingChannel.
#pragma once

#include "core/channels/channel_settings.h"
#include "core/channels/notice_request.h"

#include <string>
#include <vector>

// Whether a blog gets an IndexNow notice (a key is set) and a WebSub one (a hub is set and the
// blog's feed is known).
bool SendsIndexNow(const ChannelSettings& channels);
bool SendsWebSub(const ChannelSettings& channels, bool feedKnown);

// The notices the channels send for a blog, IndexNow first, as SendsIndexNow and SendsWebSub
// say. The settings must have passed
// CheckChannelSettings.
std::vector<NoticeRequest> NoticeRequestsFor(const ChannelSettings& channels,
                                             const std::string& blogAddress,
                                             const std::string& feedUrl);

// The notices of changed pages, in the order they are sent: the IndexNow posts (when indexNow
// is set and a key is), a refused notice for each page IndexNow would refuse and one for the
// pages on another host than the key location's (they stay waiting), then one WebSub
// publish of the feeds that list the pages (when webSub is set, a hub is, and a feed lists
// one). The publish names no pages. An engine or key location that cannot be used gives one
// refused IndexNow notice naming the engine as it was typed.
std::vector<PageNotice> PageNoticeRequests(const ChannelSettings& channels,
                                           const std::vector<std::string>& pages,
                                           const std::vector<std::string>& feeds,
                                           bool indexNow = true, bool webSub = true);
