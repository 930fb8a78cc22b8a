#pragma once
// The quick read of a streamed chat event's text. Nearly every event of a reply has the same
// form, {"id":…,"choices":[{"index":0,"delta":{"content":"…"},…}],…}: its delta text can be
// picked out in one pass over the event, with the JSON grammar checked as strictly as
// JsonDocument::LoadStrictJson checks it, without building a document.

#include <optional>
#include <string_view>

#include "encoding/TextBuffer.h"

namespace velmora {

// The string at choices[0].delta.content of a strict JSON event (program text), exactly as
// loading the event with JsonDocument::LoadStrictJson and reading that path as text would give
// it. nullopt whenever the quick read cannot be sure of that, and the caller loads the event in
// full: not JSON, no such string, a member named "error" or "message" at the top (the services'
// error forms), a repeated member on the path, an escaped member name, a \u escape in the text,
// deep nesting.
[[nodiscard]] std::optional<TextBuffer> ReadChatDelta(std::string_view event);

}  // namespace velmora
