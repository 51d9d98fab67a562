/*
 * Sends a room's transient notes to the broker and turns arriving ones into calls of the routines
 * the library registered. Outbound, a note is written as JSON under the lock, queued on the
 * sending thread and published on the sender's own subject. Inbound, the sender is read from the
 * subject, the note is checked against the room state and the presence table, and its kind picks
 * the routine that runs on the delivery thread. Teacher's notices are checked at both ends: by the
 * local role before publishing, and by presence at the receiver.
 */
#include "standin/nats/room_service.h"

#include "standin/json_text.h"
#include "standin/nats/signal_mapping.h"

namespace natsroom {
namespace {

// No sender is written here: the receiver fills in "from" out of the subject and overwrites
// whatever was sent under that key. The numbers keep their order, because deliverNote reads them
// by position.
std::string noteText(const Note& note, const std::string& name) {
    Json::Value value(Json::objectValue);
    value["kind"] = note.kind;
    value["name"] = name;
    value["user"] = note.user;
    value["json"] = note.json;
    Json::Value& numbers = value["numbers"] = Json::Value(Json::arrayValue);
    for (const std::int64_t number : note.numbers) numbers.append(static_cast<Json::Int64>(number));
    return standin::compactJson(value);
}

using standin::textOf;

// A missing array, a short one or an entry that does not fit an int reads as 0, so such a note
// still reaches its routine: numbers [1] give 1 for index 0 and 0 for index 1.
int numberOf(const Json::Value& object, Json::ArrayIndex index) {
    const Json::Value& numbers = standin::memberOf(object, "numbers");
    if (!numbers.isArray() || index >= numbers.size() || !numbers[index].isInt()) return 0;
    return numbers[index].asInt();
}

// Used at both ends: sendNotice refuses other kinds, and onNote applies the addressee and teacher
// checks to these. deliverNote lists the same kinds again, so a new notice kind must be added
// there too.
bool isTeacherNotice(const std::string& kind) {
    return kind == "kickout" || kind == "mute" || kind == "kickedOffline";
}

}  // namespace

// After false nothing was queued and the completion never runs; after true it runs later on the
// delivery thread.
bool RoomService::publishNote(const Note& note, std::function<void(int code)> completion) {
    std::shared_ptr<BrokerSession> current;
    std::string text;
    std::string subject;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!joined_ || !session_ || !names_) return false;
        // Session, subject and text are taken in one locked step, so the note carries the name and
        // user of the moment of the call. The shared pointer keeps this session alive until the
        // queued publish has run.
        current = session_;
        subject = names_->noteSubject(userId_);
        text = noteText(note, identity_.name);
    }
    if (!current->connected()) return false;
    sender_.post([this, current, subject, text, completion] {
        const int code = current->publish(subject, text) ? 0 : 1;
        if (completion) delivery_.post([completion, code] { completion(code); });
    });
    return true;
}

void RoomService::onNote(const char* subject, const char* data, std::size_t length) {
    std::string prefix;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!joined_ || !names_) return;
        prefix = names_->notes;
    }
    const std::optional<std::string> sender = senderOf(subject, prefix);
    Json::Value note;
    if (!sender || !standin::readJson(data, length, note) || !note.isObject()) {
        drops_.dropped("a note that is no JSON object or names no sender");
        return;
    }
    // Who sent it is who the subject says.
    note["from"] = *sender;
    {
        // The room may have been released while the note was parsed without the lock, so joined_
        // is checked again. Notes under the participant's own id end here.
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string& from = *sender;
        if (!joined_ || from == userId_) return;
        // A teacher's notice counts only for its addressee, and only from a
        // participant present in the room as a teacher.
        if (isTeacherNotice(textOf(note, "kind")) &&
            (textOf(note, "user") != userId_ || !presence_ || !presence_->isTeacher(from)))
            return;
    }
    deliverNote(note);
}

// The lambdas capture by value because they run later, when these strings are gone; the pointers a
// routine receives hold only during its call. An inviteAVReq note with numbers [1, 7] calls its
// routine with 1 and 7. A kind without a branch is ignored.
void RoomService::deliverNote(const Json::Value& note) {
    const std::string kind = textOf(note, "kind");
    const std::string from = textOf(note, "from");
    const std::string name = textOf(note, "name");
    const std::string json = textOf(note, "json");
    const int first = numberOf(note, 0);
    const int second = numberOf(note, 1);
    if (kind == "onlineOffline") {
        deliver<Signal_OnlineOfflineRoutine>("Signal_SetOnlineOfflineNotifyCallBack",
            [=](Signal_OnlineOfflineRoutine r) { r(first, from.c_str(), name.c_str(), "", json.c_str()); });
    } else if (kind == "inviteAVReq") {
        deliver<Signal_InviteAVReqRoutine>("Signal_SetInviteAVReqNotifyCallBack",
            [=](Signal_InviteAVReqRoutine r) { r(first, second, from.c_str(), name.c_str(), json.c_str()); });
    } else if (kind == "inviteAVResp") {
        deliver<Signal_InviteAVRespRoutine>("Signal_SetInviteAVRespNotifyCallBack",
            [=](Signal_InviteAVRespRoutine r) { r(first, second, from.c_str(), name.c_str(), json.c_str()); });
    } else if (kind == "handReq" || kind == "cannelHandReq") {
        const char* registration = kind == "handReq" ? "Signal_SetHandReqNotifyCallBack"
                                                     : "Signal_SetCannelHandReqNotifyCallBack";
        deliver<Signal_HandRoutine>(registration,
            [=](Signal_HandRoutine r) { r(from.c_str(), name.c_str(), json.c_str()); });
    } else if (kind == "handResp") {
        deliver<Signal_HandRespRoutine>("Signal_SetHandRespNotifyCallBack",
            [=](Signal_HandRespRoutine r) { r(first, from.c_str(), name.c_str(), json.c_str()); });
    } else if (kind == "kickout" || kind == "mute" || kind == "kickedOffline") {
        const char* registration = kind == "kickout" ? "Signal_SetKickoutNotifyCallBack"
                                   : kind == "mute"  ? "Signal_SetOnMuteGroupMemberNotify"
                                                     : "Signal_SetKickedOfflineCallback";
        deliver<Signal_NoticeRoutine>(registration, [](Signal_NoticeRoutine r) { r(""); });
    }
}

bool RoomService::sendNotice(const char* kind, const char* userId) {
    const std::string noticeKind = kind ? kind : "";
    const std::string user = userId ? userId : "";
    {
        // The lock must end before publishNote, which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        if (identity_.role != "teacher") return false;
    }
    if (!isTeacherNotice(noticeKind) || user.empty()) return false;
    Note note;
    note.kind = noticeKind;
    note.user = user;
    return publishNote(note, nullptr);
}

}  // namespace natsroom
