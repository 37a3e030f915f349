/*
 * Maps each Message to its registered name and back. A lookup by name scans all_messages and
 * compares each entry through message_name, so a message can be found only if it appears in both
 * the switch and that array.
 */
#include "shell/messages.h"

namespace vt {

std::string_view message_name(Message message)
{
  switch (message) {
    case Message::VUZU_PROCESSmsg: return "VUZU_PROCESSmsg";
    case Message::VUZU_PROCESS2DMSG: return "VUZU_PROCESS2DMSG";
    case Message::VUZU_SIMmsg: return "VUZU_SIMmsg";
    case Message::LWIDCMDmsg: return "LWIDCMDmsg";
    case Message::LWIDPHASEmsg: return "LWIDPHASEmsg";
    case Message::LWIDPHASEUPDATEmsg: return "LWIDPHASEUPDATEmsg";
    case Message::LWIDINTmsg: return "LWIDINTmsg";
    case Message::LWIDBPTmsg: return "LWIDBPTmsg";
    case Message::LWIDSTACKmsg: return "LWIDSTACKmsg";
    case Message::VUZU_PROCESS2DINFOMSG: return "VUZU_PROCESS2DINFOMSG";
    case Message::LWIDFILE_UPDATEmsg: return "LWIDFILE_UPDATEmsg";
  }
  // This is reached only for a value outside the enumerators, and the empty view matches no
  // registered name.
  return {};
}

std::optional<Message> message_by_name(std::string_view name)
{
  for (Message m : all_messages)
    if (message_name(m) == name) return m;
  return std::nullopt;
}

} // namespace vt
