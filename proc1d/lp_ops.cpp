#include "proc1d/lp_ops.h"

#include "core/workspace.h"
#include "proc1d/commands.h"
#include "proc1d/lp.h"
#include "proc1d/transform.h"

#include <algorithm>
#include <cstdio>
#include <span>

namespace vt {
namespace {

long long count_of(std::int32_t n)
{
  return std::max<std::int32_t>(n, 0);
}

// The measured values a read will give, judged before reading so that a refusal leaves the
// spectrum on show untouched.
std::size_t expected_values(const Workspace& ws)
{
  return fid_data_values(ws, static_cast<std::size_t>(count_of(ws.data.F2Data.TD)));
}

// true when the backward fit lies inside the first `values` values; otherwise says so.
bool backward_room(Workspace& ws, std::size_t values)
{
  const auto& s = ws.proc;
  if (static_cast<std::size_t>(count_of(s.lp_back_input) + count_of(s.lp_back_coefficients) +
                               count_of(s.lp_back_predicted)) <= values)
    return true;
  char text[200];
  std::snprintf(text, sizeof text,
                "LP Backwards: %zu values are too few for %d input points, %d coefficients and %d predicted points",
                values, s.lp_back_input, s.lp_back_coefficients, s.lp_back_predicted);
  ws.platform.message(Icon::error, text);
  return false;
}

// The same for the forward fit over the last input points.
bool window_room(Workspace& ws, std::size_t values)
{
  const auto& s = ws.proc;
  if (static_cast<std::size_t>(count_of(s.lp_input) + count_of(s.lp_coefficients)) <= values) return true;
  char text[160];
  std::snprintf(text, sizeof text, "LP: %zu values are too few for %d input points and %d coefficients", values,
                s.lp_input, s.lp_coefficients);
  ws.platform.message(Icon::error, text);
  return false;
}

// Measured values in the FID work buffer after the read.
std::size_t measured_values(const Workspace& ws)
{
  return fid_data_values(ws, ws.data.raw_fid.size());
}

// Predictions stop at 2 SI values, the most a transform takes (sequential data included).
std::span<double> prediction_buffer(Workspace& ws)
{
  auto& d = ws.data;
  const std::size_t limit = 2 * static_cast<std::size_t>(std::max(d.F2Proc.SI, 0));
  return d.FidWork.span().first(std::min(d.FidWork.size(), limit));
}

void finish_prediction(Workspace& ws, const char* status)
{
  prepare_fid(ws);
  ws.platform.status(status);
  show_kept_fid(ws, ws.data.FidLength);
}

} // namespace

void lp_forward(Workspace& ws, std::int32_t method, std::int32_t type)
{
  const auto& s = ws.proc;
  if (s.lp_reflect_roots && static_cast<std::size_t>(count_of(s.lp_coefficients)) > lp_max_reflected_coefficients) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Reflect roots inside unit circle works with at most %zu coefficients, not %d",
                  lp_max_reflected_coefficients, s.lp_coefficients);
    ws.platform.message(Icon::error, text);
    return;
  }
  if (load_fid(ws, false) != 1) return;
  const LpForwardSettings lp{s.lp_coefficients, s.lp_predicted, method, type, s.lp_reflect_roots};
  ws.data.FidLength = lp_forward_extend(prediction_buffer(ws), measured_values(ws), lp, ws.platform);
  finish_prediction(ws, "LP processing complete");
}

void lp_backward(Workspace& ws)
{
  const auto& s = ws.proc;
  if (count_of(s.lp_back_input) > count_of(ws.data.F2Data.TD) / 2) {
    ws.platform.message(Icon::error, "LP Backwards: too many input points");
    return;
  }
  if (!backward_room(ws, expected_values(ws)) || load_fid(ws, false) != 1) return;
  // A FID file shorter than TD says is refused after the read: the FID goes on as read.
  const std::size_t values = measured_values(ws);
  if (backward_room(ws, values))
    lp_backward(ws.data.FidWork.span().first(values), s.lp_back_input, s.lp_back_coefficients, s.lp_back_predicted,
                ws.platform);
  finish_prediction(ws, "LP (back) processing complete");
}

void lp_forward_window(Workspace& ws)
{
  const auto& s = ws.proc;
  if (!window_room(ws, expected_values(ws)) || load_fid(ws, false) != 1) return;
  const std::size_t values = measured_values(ws);
  const auto buffer = prediction_buffer(ws);
  const std::size_t total = std::min<std::size_t>(values + count_of(s.lp_predicted), buffer.size());
  if (window_room(ws, values)) {
    lp_forward_window(buffer.first(total), values, s.lp_input, s.lp_coefficients, s.lp_cutoff, ws.platform);
    ws.data.FidLength = total;
  }
  finish_prediction(ws, "LP processing complete");
}

void cmd_lp_forward(Workspace& ws)
{
  lp_forward(ws, ws.proc.lp_method, ws.proc.lp_type);
}

void cmd_lp_backward(Workspace& ws)
{
  lp_backward(ws);
}

void cmd_lp_forward_window(Workspace& ws)
{
  lp_forward_window(ws);
}

} // namespace vt
