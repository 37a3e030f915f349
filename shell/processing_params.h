#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vt {

struct Workspace;

enum class ProcessingParamKind { integer, real, choice, toggle };

// One value of a choice or switch: the name typed and the code stored.
struct ParamChoice {
  const char* name;
  int code;
};

// A processing parameter under the stable name scripts use. The range is the one the dialogs
// offer for typing (both ends included); decimals is what their boxes show.
struct ProcessingParam {
  const char* name;
  const char* meaning;
  ProcessingParamKind kind;
  double lowest;
  double highest;
  int decimals;
  std::span<const ParamChoice> choices;  // choice and toggle
  double (*get)(const Workspace&);
  void (*set)(Workspace&, double);
};

// A number as the C locale writes it: the whole text, finite, a leading '+' allowed.
std::optional<double> parse_number(std::string_view text);

// Every parameter, in listing order.
std::span<const ProcessingParam> processing_params();

// By name; "f2.NAME" is NAME unless the table holds "f2.NAME" itself. nullptr when unknown.
const ProcessingParam* find_processing_param(std::string_view name);

// For a dialog taking its range from the table: a name missing there is a programming error
// (std::out_of_range).
const ProcessingParam& processing_param(std::string_view name);

// A checked NAME=VALUE, stored by apply_param once the data set is open.
struct ParamAssignment {
  const ProcessingParam* param = nullptr;
  double value = 0.0;
};

// nullopt with error set (naming the parameter and its range) for an unknown name or a value
// outside the range; choice names are matched without regard to case.
std::optional<ParamAssignment> parse_param_assignment(std::string_view text, std::string& error);
void apply_param(Workspace& ws, const ParamAssignment& a);

// Rules that tie parameters together (backward LP needs twice as many input values as
// coefficients): the broken rule in words, or "" when all hold.
std::string param_rule_error(const Workspace& ws);

std::string param_value_text(const ProcessingParam& p, const Workspace& ws);
std::string param_range_text(const ProcessingParam& p);

// Every parameter with its value, range and meaning, one per line under a heading, aligned.
std::string param_listing(const Workspace& ws);

} // namespace vt
