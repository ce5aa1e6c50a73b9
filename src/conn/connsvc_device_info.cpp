// The host's SUID.
#include "conn/connsvc_device_info.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstring>
#include <string>

#include "conn/pxtrace.h"

long ConnSvc_Suid_Generate(unsigned char* buffer, unsigned long size) {
    if (!buffer || size < 37)
        return -4;
    std::memset(buffer, 0, size);
    // The generator seeds itself from the system's random device.
    boost::uuids::random_generator generator;
    std::string text = boost::uuids::to_string(generator());
    std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), size - 1));
    return 0;
}

long ConnSvc_DeviceInfo_Local(unsigned char* pSuid, unsigned long SuidSize, unsigned char* pLocalName,
                              unsigned long LocalNameSize) {
    if (!pSuid) {
        CONN_LOG(1, DBG_LEVEL_ERROR, "pSuid is NULL");
        return -4;
    }
    if (SuidSize == 0) {
        CONN_LOG(1, DBG_LEVEL_ERROR, "SuidSize is 0");
        return -4;
    }
    if (!pLocalName) {
        CONN_LOG(1, DBG_LEVEL_ERROR, "pLocalName is NULL");
        return -4;
    }
    if (LocalNameSize == 0) {
        CONN_LOG(1, DBG_LEVEL_ERROR, "LocalNameSize is 0");
        return -4;
    }
    std::memset(pLocalName, 0, LocalNameSize);
    return ConnSvc_Suid_Generate(pSuid, SuidSize);
}
