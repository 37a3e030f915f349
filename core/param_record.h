#pragma once

#include <cstdint>
#include <string>

namespace vt {

// One parameter record, fields named by the Bruker parameter keys. The data set holds four:
// F2Data, F2Proc, F1Data, F1Proc.
struct ParamRecord {
  double SF = 499.995;   // MHz, frequency of 0 ppm
  double SFO1 = 500.0;   // MHz, carrier
  double SW = 10.0;      // ppm
  float OFFSET = 10.0f;  // ppm of the leftmost point
  std::int32_t TD = 0;   // raw values, real and imaginary counted separately
  std::int32_t SI = 16384;
  float LB = 0.0f;       // Hz
  float GB = 0.0f;
  std::int32_t WDW = 0;  // 1 EM, 2 GM, 3 sine, 4 squared sine, 5 TRAF, 6 TRAFS
  float PHC0 = 0.0f;     // degrees
  float PHC1 = 0.0f;     // degrees
  std::int32_t PH_mod = 0;
  float SSB = 0.0f;
  std::int32_t NS = 0;
  std::int32_t DECIM = 0;
  std::int32_t DSPFVS = 0;
  std::int32_t BYTORDA = 0;  // 1 = big-endian
  std::int32_t AQ_mod = 0;
  std::int32_t DIGMOD = 0;
  std::int32_t MC2 = 0;      // F1 detection mode
  std::string NUC1 = "-?-";
  std::string INSTRUM = "unknown";
  // Newer acquisitions state the digital-filter delay directly, in points; 0 when absent.
  double GRPDLY = 0.0;
  // Raw value type of fid/ser: 0 32-bit integers, 2 64-bit floats.
  std::int32_t DTYPA = 0;
};

} // namespace vt
