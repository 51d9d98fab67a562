// The stand-in has one observer per process. The link hands its calls to
// the room that is attached, and keeps that room's core alive through a
// call that began before the room detached: the stand-in calls its observer
// without its own lock held, so a call may still be running when the
// observer is removed.
#ifndef KIV_STANDIN_ROOM_OBSERVER_LINK_H
#define KIV_STANDIN_ROOM_OBSERVER_LINK_H

#include <memory>

#include "standin/room/room_core.h"

namespace standin {
namespace room {

// Attaches the core, in place of any other room's.
void attachObserver(const std::shared_ptr<RoomCore>& core);
// Detaches the core, and removes the stand-in's observer, when it is the
// one attached.
void detachObserver(const RoomCore* core);

}  // namespace room
}  // namespace standin

#endif  // KIV_STANDIN_ROOM_OBSERVER_LINK_H
