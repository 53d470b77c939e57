#pragma once
// Holder of the process-wide construction services (evaluation, statistics, randomizer): created
// on first request, destroyed at exit after every shorter-lived singleton; a request after that
// throws std::logic_error "Dead Reference Detected". Each service declares
// GetLongevity(Service*) returning 2147483647 next to its Instance.
#include <loki/Singleton.h>

namespace Orvelin { namespace Gspt { namespace Data {

constexpr unsigned int ServiceLongevity = 2147483647u;

template <class T>
using ServiceHolder =
    Loki::SingletonHolder<T, Loki::CreateUsingNew, Loki::SingletonWithLongevity, Loki::SingleThreaded>;

}}} // namespace Orvelin::Gspt::Data
