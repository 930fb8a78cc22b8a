/*
 * Decodes UTF-8 that arrives in chunks into program text. Feed first finishes any character left
 * in pending through CompletePending. It then defers valid bytes from runStart and converts them
 * in one AppendValid call when a zero byte, a malformed byte or an incomplete character
 * interrupts, or when the chunk ends. An incomplete character is kept in pending; Finish turns the
 * kept bytes into replacements and clears them.
 */
#include "encoding/Utf8Decoder.h"

#include "encoding/Utf8Text.h"
#include "encoding/detail/ByteScan.h"
#include "encoding/detail/Gb18030.h"
#include "encoding/detail/Utf8Sequence.h"

namespace velmora {
namespace {

using detail::ScanSequence;
using detail::Sequence;

void AppendReplacements(std::size_t count, TextBuffer& out) {
    for (std::size_t i = 0; i < count; ++i) out.append(kReplacementText);
}

}  // namespace

TextBuffer Utf8StreamDecoder::Feed(ByteView bytes) {
    return Feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TextBuffer Utf8StreamDecoder::Feed(std::string_view input) {
    TextBuffer out;
    out.reserve(input.size());
    std::size_t pos = CompletePending(input, out);
    std::size_t runStart = pos;  // valid input from here to pos is not yet in out
    while (pos < input.size()) {
        // Non-zero ASCII runs need no decoding, so they are skipped eight bytes at a time and stay
        // in the deferred run.
        pos += detail::NonZeroAsciiRunLength(input.substr(pos));
        if (pos == input.size()) break;
        unsigned char b = static_cast<unsigned char>(input[pos]);
        if (b == 0) {
            AppendValid(input.substr(runStart, pos - runStart), out);
            // The zero byte is skipped and left out of the next run, so it is dropped.
            runStart = ++pos;
            continue;
        }
        Sequence s = ScanSequence(input.substr(pos));
        if (s.kind == Sequence::kValid) {
            pos += s.length;
            continue;
        }
        AppendValid(input.substr(runStart, pos - runStart), out);
        if (s.kind == Sequence::kIncomplete) {
            // The s.length bytes from pos go into pending and the call returns; the next Feed
            // completes them.
            input.copy(pending.data(), s.length, pos);
            pendingLength = s.length;
            return out;
        }
        // One replacement per malformed byte: the bytes after a bad lead are read afresh.
        AppendReplacements(1, out);
        runStart = ++pos;
    }
    AppendValid(input.substr(runStart, pos - runStart), out);
    return out;
}

TextBuffer Utf8StreamDecoder::Finish() {
    TextBuffer out;
    AppendReplacements(pendingLength, out);
    pendingLength = 0;
    return out;
}

std::size_t Utf8StreamDecoder::CompletePending(std::string_view input, TextBuffer& out) {
    std::size_t taken = 0;
    while (pendingLength > 0 && taken < input.size()) {
        // Each new byte is tried at pending's end and kept, as long as the sequence is not judged
        // invalid.
        pending[pendingLength] = input[taken];
        Sequence s = ScanSequence(std::string_view(pending.data(), pendingLength + 1));
        if (s.kind == Sequence::kInvalid) {
            // The new byte does not continue the character: every kept byte is malformed, and
            // the new byte is read afresh by the caller.
            AppendReplacements(pendingLength, out);
            pendingLength = 0;
            break;
        }
        ++pendingLength;
        ++taken;
        // A completed character is converted on its own. If input runs out first, pending keeps
        // the partial bytes for the next Feed.
        if (s.kind == Sequence::kValid) {
            AppendValid(std::string_view(pending.data(), pendingLength), out);
            pendingLength = 0;
        }
    }
    return taken;
}

void Utf8StreamDecoder::AppendValid(std::string_view utf8, TextBuffer& out) {
    std::size_t ascii = detail::AsciiRunLength(utf8);
    // Leading ASCII is copied as it is; the rest is converted, with kReplacementText written for
    // any character that has no code.
    out.append(utf8.substr(0, ascii));
    std::string_view rest = utf8.substr(ascii);
    if (rest.empty()) return;
    detail::AppendUtf8AsGb18030(rest, kReplacementText, out);
}

}  // namespace velmora
