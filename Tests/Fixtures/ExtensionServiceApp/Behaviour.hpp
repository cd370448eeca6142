#pragma once
#include <optional>
#include <string_view>

namespace extensionservice {

// How the stand-in answers a call, so that a test can produce each outcome its client has to deal with.
//
//   normal     the ordinary answer
//   error      a reply that carries an error (domain "StandInExtensionService", code 1), where the reply can carry one
//   cancelled  the same with code -100
//   no-data    a reply with neither data nor error, where the reply carries data
//   bad-data   a reply whose data is not JSON, where the reply carries data
//   exit       ends the process in the middle of the call (status 0, through the terminator), without replying
//   crash      kills the process (SIGKILL) in the middle of the call
//   hang       never replies: the reply token is kept until the process ends
//
// A behaviour that does not fit a method's reply (an error for the version, say) gives the normal answer.
enum class Behaviour { normal, error, cancelled, noData, badData, exit, crash, hang };

// The behaviour named by the first marker "stand-in:<name>" in `text` (an editor content, a notification name).
std::optional<Behaviour> behaviourMarkedIn(std::string_view text);

// The behaviour of the calls that carry no marker: normal at start, then what the last notification with a marker
// asked for. Process-wide; any thread may read or set it.
Behaviour standingBehaviour();
void setStandingBehaviour(Behaviour behaviour);

} // namespace extensionservice
