/*
 * Guards delivery with a receipt file that moves from begun to replied. A caller runs prepare,
 * delivers only if that returns nothing, and then passes the outcome to record; receipt looks the
 * state up later. A receipt without a final reply is answered as delivery unknown, because the
 * feedback may or may not have arrived. The private read and write take no lock themselves and
 * rely on the public operation holding it.
 */
#include "core/commands/ReviewSubmissionLedger.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/Base64.hpp"
#include "platform/Files.hpp"

#include <cstdint>

namespace tolvan {
namespace {

// Base64 of the identifier with "/" as "_" and "+" as "-", padding kept: every identifier gets
// a distinct file name that cannot leave the folder.
std::string fileName(std::string_view bytes) {
    // The identifier "a" becomes "YQ==.json".
    return base64Encode(bytes, base64URLAlphabet) + ".json";
}

} // namespace

struct ReviewSubmissionLedger::Record {
    Command command;
    // Empty from prepare until record stores a reply.
    std::optional<CommandReply> reply;
};

ReviewSubmissionLedger::ReviewSubmissionLedger(std::string directory)
    : directory_(std::move(directory)) {}

CommandReply ReviewSubmissionLedger::unknown(const std::string& id) {
    return CommandReply::failed(
        id, "Delivery unknown. Check the original conversation before sending new feedback.");
}

std::string ReviewSubmissionLedger::file(const std::string& id) const {
    // The limit counts bytes and also bounds the file name: 128 bytes give 172 Base64 characters,
    // 177 with the extension.
    if (id.empty() || id.size() > 128)
        throw Failure("Invalid feedback submission identifier");
    return directory_ + "/" + fileName(id);
}

std::optional<ReviewSubmissionLedger::Record>
ReviewSubmissionLedger::read(const std::string& path) const {
    // Only a missing file counts as never prepared. A damaged one throws, so it cannot pass for a
    // new submission and be delivered again.
    if (!fileExists(path))
        return std::nullopt;
    JSON json = JSON::parse(readFile(path));
    const JSON::Object& o = coding::object(json, "a review receipt");
    Record record{Command::decode(coding::required(o, "command")), std::nullopt};
    if (const JSON* reply = coding::optional(o, "reply"))
        record.reply = CommandReply::decode(*reply);
    return record;
}

void ReviewSubmissionLedger::write(const Record& record) const {
    std::string path = file(record.command.id);
    createDirectories(directory_, 0700);
    JSON::Object o{{"command", record.command.encode()}};
    if (record.reply)
        o.insert_or_assign("reply", record.reply->encode());
    std::string text;
    // The text is complete before the file is touched, so a failure here keeps the earlier
    // receipt.
    if (!JSON(std::move(o)).write(text))
        throw JSONError("a review receipt holds a number that cannot be written as JSON");
    writeFileAtomically(path, text, 0600);
}

std::optional<CommandReply> ReviewSubmissionLedger::prepare(const Command& command) {
    // Held from the read to the write, so two threads preparing the same identifier cannot both be
    // told to deliver.
    std::lock_guard<std::mutex> guard(lock_);
    std::string path = file(command.id);
    if (auto stored = read(path)) {
        // Compared before the stored reply is used, so a reused identifier never receives the
        // reply to other content.
        if (!(stored->command == command))
            return CommandReply::failed(
                command.id, "This feedback identifier already belongs to different content");
        if (stored->reply && stored->reply->isFinal())
            return stored->reply;
        return unknown(command.id);
    }
    // Must succeed before the caller may deliver; if it throws, nothing has been sent.
    write(Record{command, std::nullopt});
    return std::nullopt;
}

void ReviewSubmissionLedger::record(const CommandReply& reply) {
    std::lock_guard<std::mutex> guard(lock_);
    auto stored = read(file(reply.id));
    if (!stored)
        return;
    // Replaces any earlier reply, so a held one can later give way to a final one; the command
    // stays as prepared.
    stored->reply = reply;
    write(*stored);
}

std::optional<CommandReply> ReviewSubmissionLedger::receipt(const std::string& id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto stored = read(file(id));
    if (!stored)
        return std::nullopt;
    if (stored->reply && stored->reply->isFinal())
        return stored->reply;
    return unknown(id);
}

} // namespace tolvan
