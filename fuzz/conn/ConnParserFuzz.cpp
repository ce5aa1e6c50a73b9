// Fuzzes the shared CONN parser: header check, whole-message parse, typed
// reads of every record, and the stream reader with the input split in two.
#include <cstddef>
#include <cstdint>

#include "conn/conn_parser.h"

namespace {

void ReadAll(const ConnMessageView& v) {
    volatile uint32_t sink = 0;
    switch (v.MessageId()) {
        case CONN_STACK_MSG_VERSION:
            sink = v.Read<_CONN_STACK_VERSION_RESP>().Major;
            break;
        case CONN_STACK_MSG_DEVICEADD:
        case CONN_STACK_MSG_DEVICE_ATTACHED: {
            auto ind = v.Read<_CONN_STACK_DEVICEADD_IND>();
            char text[64];
            ConnProtCopyText(text, sizeof text, ind.Suid, sizeof ind.Suid);
            sink = static_cast<uint32_t>(ind.UsbBulkOutMaxPacketSize);
            break;
        }
        case CONN_STACK_MSG_APP_ATTACHED: {
            auto ind = v.Read<_CONN_STACK_APP_ATTACHED_IND>();
            char tag[256];
            ConnProtCopyText(tag, sizeof tag, ind.AppTag, sizeof ind.AppTag);
            sink = static_cast<uint8_t>(tag[0]);
            break;
        }
        case CONN_STACK_MSG_DATA:
            if (v.IsRequest()) {
                uint32_t sum = 0;
                for (uint32_t i = 0; i < v.PayloadLength(); ++i)
                    sum += v.Payload()[i];
                sink = sum;
            }
            break;
        case CONN_STACK_MSG_CONNECTIONOPEN:
            sink = v.Read<_CONN_STACK_CONNECTIONOPEN_REQ>().ConnParam.Port;
            break;
        case CONN_STACK_MSG_EXCHANGECONFIG: {
            CONN_CONFIGURATION c;
            ConnProtReadExchangeConfig(v.Read<_CONN_STACK_EXCHANGECONFIG_REQ>(), &c);
            sink = static_cast<uint32_t>(c.KeepAliveTimeoutMS);
            break;
        }
        default:
            sink = v.RequestId();
            break;
    }
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConnHeaderView header;
    ConnProtParseHeader(data, size, 4095, &header);

    ConnMessageView view;
    if (ConnProtParseMessage(data, size, &view) == ConnParseError::kNone)
        ReadAll(view);

    // The same bytes as a stream delivered in two pieces, split at a point the
    // input chooses, through a 1,024-byte receiver.
    size_t split = size ? data[0] % (size + 1) : 0;
    ConnStreamReader reader(1024);
    reader.Append(data, split);
    for (int step = 0; step < 2; ++step) {
        for (;;) {
            ConnParseError e = reader.Next(&view);
            if (e == ConnParseError::kTruncated)
                break;
            if (e == ConnParseError::kNone)
                ReadAll(view);
        }
        if (step == 0)
            reader.Append(data + split, size - split);
    }
    return 0;
}
