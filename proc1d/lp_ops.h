#pragma once

#include <cstdint>

namespace vt {

struct Workspace;

// Linear prediction over the workspace: each reads the FID plainly (no first-point scaling),
// predicts into the FID work buffer, runs prepare_fid, keeps the buffer for the next transform and
// shows it in the real spectrum array.

// Extends the FID by the forward predicted points, method LpMethodCode and type LpTypeCode, with
// the forward coefficients and root reflection of the processing settings.
void lp_forward(Workspace& ws, std::int32_t method, std::int32_t type);
// Rebuilds the first backward predicted points from the values after them.
void lp_backward(Workspace& ws);
// Extends the FID by the forward predicted points from a fit on its last input points ("Input
// Points:") with the relative singular-value cutoff ("Cutoff:").
void lp_forward_window(Workspace& ws);

// The menu commands: "LP Process 1D (Forward)" with the method and type of the settings,
// "LP Process 1D (Backward)" and the developer command "test2".
void cmd_lp_forward(Workspace& ws);
void cmd_lp_backward(Workspace& ws);
void cmd_lp_forward_window(Workspace& ws);

} // namespace vt
