#pragma once
// An attachment as the content views carry it between the rows model and the row's own model:
// a map of its fields, and back.

#include "agentkit/RecordEvent.hpp"

#include <QVariantMap>

namespace tolvan::ContentsAttachment {

QVariantMap toMap(const MessageAttachment& attachment);
/// The attachment a map of `toMap` describes; a missing field reads as absent.
MessageAttachment fromMap(const QVariantMap& map);

} // namespace tolvan::ContentsAttachment
