#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vt {

// The registered messages between the panels, the main window and the view. The names are the
// contract (any process may send them by name); each carries a request code.
enum class Message {
  VUZU_PROCESSmsg,
  VUZU_PROCESS2DMSG,
  VUZU_SIMmsg,
  LWIDCMDmsg,
  LWIDPHASEmsg,
  LWIDPHASEUPDATEmsg,
  LWIDINTmsg,
  LWIDBPTmsg,
  LWIDSTACKmsg,
  VUZU_PROCESS2DINFOMSG,
  LWIDFILE_UPDATEmsg,
};

inline constexpr std::array all_messages = {
  Message::VUZU_PROCESSmsg, Message::VUZU_PROCESS2DMSG, Message::VUZU_SIMmsg,
  Message::LWIDCMDmsg,      Message::LWIDPHASEmsg,      Message::LWIDPHASEUPDATEmsg,
  Message::LWIDINTmsg,      Message::LWIDBPTmsg,        Message::LWIDSTACKmsg,
  Message::VUZU_PROCESS2DINFOMSG, Message::LWIDFILE_UPDATEmsg,
};

// The registered name, e.g. "VUZU_PROCESSmsg".
std::string_view message_name(Message message);
// The message registered under a name (exact, case-sensitive).
std::optional<Message> message_by_name(std::string_view name);

// Request codes of the command window (LWIDCMDmsg). Code 7 is not used.
namespace request {
inline constexpr int ft = 1;
inline constexpr int em_ft = 2;
inline constexpr int em_ft_pk = 3;
inline constexpr int gm_ft = 4;
inline constexpr int gm_ft_pk = 5;
inline constexpr int phase_last = 6;
inline constexpr int lp_forward = 8;
inline constexpr int lp_backward = 9;
inline constexpr int baseline_least_squares = 10;
inline constexpr int baseline_fully_automatic = 11;
inline constexpr int auto_phase = 12;
inline constexpr int reverse = 13;
inline constexpr int hogwash = 14;
inline constexpr int traf_ft = 15;
inline constexpr int em = 16;
inline constexpr int gm = 17;
inline constexpr int traf = 18;
inline constexpr int trafs = 19;
inline constexpr int edit_processing = 100;  // 1D parameters in 1D mode, the 2D sheet in 2D mode
inline constexpr int edit_hogwash = 101;
inline constexpr int edit_shifts = 102;
inline constexpr int edit_j = 103;
inline constexpr int edit_d = 104;
inline constexpr int edit_simulation = 105;
inline constexpr int edit_dnmr = 106;
inline constexpr int edit_mechanism = 107;
inline constexpr int run_nummrit = 200;
inline constexpr int run_dnmr = 201;
inline constexpr int run_mexico = 202;
inline constexpr int open = 300;
inline constexpr int read_experiment = 301;
inline constexpr int format_bruker = 401;
inline constexpr int format_varian = 402;
inline constexpr int format_jeol_delta = 403;
inline constexpr int unknown_command = 9999;
inline constexpr int window_closed = 99999;
} // namespace request

// Request codes of the Process panel (VUZU_PROCESSmsg).
namespace process_request {
inline constexpr int closed = 1;
inline constexpr int process = 2;
inline constexpr int edit_parameters = 3;
} // namespace process_request

// Request codes of the interactive phasing dialog (LWIDPHASEmsg) and its preview (LWIDPHASEUPDATEmsg).
namespace phase_request {
inline constexpr int apply_and_exit = 1;
inline constexpr int cancel = 2;
inline constexpr int preview = 5;
} // namespace phase_request

} // namespace vt
