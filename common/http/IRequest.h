#pragma once

namespace HTTP {

// One transfer that a worker of HttpManager can run. Descriptions are owned through shared pointers to their
// concrete type, so the interface needs no virtual destructor.
class IRequest
{
public:
    virtual int perform() = 0;

protected:
    ~IRequest() = default;
};

} // namespace HTTP
