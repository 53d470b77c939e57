#pragma once
// 1 / ln 2 in single precision, fixed at start-up; base-2 logarithms of level-of-detail selection
// are ln(x) in double precision, rounded to float, times this constant.
namespace Orvelin { namespace API { namespace Plant {

extern const float InvLn2;

}}} // namespace Orvelin::API::Plant
