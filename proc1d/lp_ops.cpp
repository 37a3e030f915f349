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

void refuse_backward(Workspace& ws, std::size_t values)
{
  const auto& s = ws.proc;
  char text[200];
  std::snprintf(text, sizeof text,
                "LP Backwards: %zu values are too few for %d input points, %d coefficients and %d predicted points",
                values, s.lp_back_input, s.lp_back_coefficients, s.lp_back_predicted);
  ws.platform.message(Icon::error, text);
}

void refuse_window(Workspace& ws, std::size_t values)
{
  char text[160];
  std::snprintf(text, sizeof text, "LP: %zu values are too few for %d input points and %d coefficients", values,
                ws.proc.lp_input, ws.proc.lp_coefficients);
  ws.platform.message(Icon::error, text);
}

bool backward_fits(const Workspace& ws, std::size_t values)
{
  const auto& s = ws.proc;
  return static_cast<std::size_t>(count_of(s.lp_back_input) + count_of(s.lp_back_coefficients) +
                                  count_of(s.lp_back_predicted)) <= values;
}

bool window_fits(const Workspace& ws, std::size_t values)
{
  return static_cast<std::size_t>(count_of(ws.proc.lp_input) + count_of(ws.proc.lp_coefficients)) <= values;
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
  auto& d = ws.data;
  const LpForwardSettings lp{s.lp_coefficients, s.lp_predicted, method, type, s.lp_reflect_roots};
  d.FidLength = lp_forward_extend(prediction_buffer(ws), fid_data_values(ws, d.raw_fid.size()), lp, ws.platform);
  finish_prediction(ws, "LP processing complete");
}

void lp_backward(Workspace& ws)
{
  const auto& s = ws.proc;
  if (count_of(s.lp_back_input) > count_of(ws.data.F2Data.TD) / 2) {
    ws.platform.message(Icon::error, "LP Backwards: too many input points");
    return;
  }
  if (!backward_fits(ws, expected_values(ws))) {
    refuse_backward(ws, expected_values(ws));
    return;
  }
  if (load_fid(ws, false) != 1) return;
  auto& d = ws.data;
  const std::size_t values = fid_data_values(ws, d.raw_fid.size());
  // A FID file shorter than TD says: the FID goes on as read.
  if (lp_backward(d.FidWork.span().first(values), s.lp_back_input, s.lp_back_coefficients, s.lp_back_predicted,
                  ws.platform) == LpFit::too_few_values)
    refuse_backward(ws, values);
  finish_prediction(ws, "LP (back) processing complete");
}

void lp_forward_window(Workspace& ws)
{
  const auto& s = ws.proc;
  if (!window_fits(ws, expected_values(ws))) {
    refuse_window(ws, expected_values(ws));
    return;
  }
  if (load_fid(ws, false) != 1) return;
  auto& d = ws.data;
  const std::size_t values = fid_data_values(ws, d.raw_fid.size());
  const auto buffer = prediction_buffer(ws);
  const std::size_t total = std::min<std::size_t>(values + count_of(s.lp_predicted), buffer.size());
  if (lp_forward_window(buffer.first(total), values, s.lp_input, s.lp_coefficients, s.lp_cutoff,
                        ws.platform) == LpFit::too_few_values)
    refuse_window(ws, values);
  else
    d.FidLength = total;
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
