// The daemon's one global record, its compiled-in settings and the order in which the USB
// layer and the local server start and stop.
#include <cstdlib>
#include <cstring>

#include "conn/connsvc_device_info.h"
#include "conndaemon/connsvc_global.h"
#include "conndaemon/connsvc_service.h"
#include "conndaemon/connsvc_usb.h"
#include "platform/usb/UsbLog.h"

_CONNSVC_GLOBAL_DATA Global;

namespace {

// The USB layer's lines go to the daemon's trace, in the USB I/O area.
void usbLogToTrace(UsbLogLevel level, const char* line) {
    CSLOG(CONNSVC_AREA_USBIO, level == UsbLogLevel::Error ? DBG_LEVEL_ERROR : DBG_LEVEL_NOTICE, "%s", line);
}

}  // namespace

void ConnsvcDispatcher::start(const char* name) {
    if (Thread.joinable())
        return;
    IoContext.restart();
    Work = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
        IoContext.get_executor());
    Thread = std::thread([this, name] {
        CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_INFO, "Begin %s", name);
        IoContext.run();
        CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_INFO, "Ends %s", name);
    });
}

void ConnsvcDispatcher::stop() {
    Work.reset();
    IoContext.stop();
    if (Thread.joinable())
        Thread.join();
}

void Connsvc_Settings_ConfigRead() {
    _CONNSVC_SETTINGS& s = Global.Settings;
    s.UsbGadgetName = "/dev/tlusbcon";
    s.MainListenAddr = "127.0.0.1";
    s.MainListenPort = kConnsvcDefaultPort;
    if (const char* port = std::getenv(kConnsvcPortEnv); port && *port) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(port, &end, 10);
        if (end && *end == 0 && v >= 1 && v <= 65535) {
            s.MainListenPort = static_cast<std::uint32_t>(v);
        } else {
            CSLOG(CONNSVC_AREA_SETTING, DBG_LEVEL_ERROR, "%s=%s is not a port; using %u", kConnsvcPortEnv,
                  port, s.MainListenPort);
        }
    }
    s.ListenRetryFirstMS = 100;
    s.ListenRetryLongestMS = 5000;
    s.ListenRetryTotalMS = 90000;
    s.DataListenAddr = "127.0.0.1";
    s.RequestTimeoutMS = 5000;
    s.UsbDeviceOSType = 2;
    s.KeepAliveTimeoutMS = 3000;
    s.SocketBufferSize = 4095;
    s.UsbBufferSize = 4095;
    s.UsbGadgetTransferSize = 4095;
    s.UsbWriteQueueHigh = 0;
    s.UsbWriteQueueLow = 0;
    s.TcpConnectionMaxCount = 100;
    s.UdpConnectionMaxCount = 100;
    s.UsbWriteQueueSize = 64 * 4095;
    s.UsbReadQueueSize = 16 * 4095;
    s.TcpSocketSendBufSize = 1048576;
    s.TcpSocketRecvBufSize = 1048576;
    s.UdpSocketSendBufSize = 1048576;
    s.UdpSocketRecvBufSize = 1048576;
    s.UsbTcpSendingBytesHigh = 524288;
    s.UsbTcpSendingBytesLow = 262144;
    s.UsbUdpSendingBytesHigh = 524288;
    s.UsbUdpSendingBytesLow = 262144;
    s.TcpAcceptMaxCount = 100;
    DlSetDebugParameter("CSSVC", nullptr, nullptr, 0, 0, 0);
}

long Connsvc_GlobalsInit() {
    UsbSetLogHook(&usbLogToTrace);
    Connsvc_Settings_ConfigRead();
    CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_INFO, "Connsvc_Settings_ConfigRead OK");
    unsigned char name[64];
    ConnSvc_DeviceInfo_Local(reinterpret_cast<unsigned char*>(Global.SelfSuid), sizeof Global.SelfSuid, name,
                             sizeof name);
    std::memset(Global.SelfModelName, 0, sizeof Global.SelfModelName);
    std::memset(Global.SelfFileVersion, 0, sizeof Global.SelfFileVersion);
    std::strncpy(Global.SelfFileVersion, kConnsvcFileVersion, sizeof Global.SelfFileVersion - 1);
    CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_INFO, "ConnSvc_DeviceInfo_Local OK");
    {
        std::lock_guard g(Global.Usb.UsbDeviceListLock);
        Global.Usb.UsbDeviceList.reserve(20);
    }
    {
        std::lock_guard g(Global.Service.ServiceConnectionListLock);
        Global.Service.ServiceConnectionList.reserve(100);
    }
    CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_INFO, "Connsvc_GlobalsInit OK");
    return 0;
}

void Connsvc_GlobalsDeinit() {}

long Connsvc_Startup() {
    Global.StartupFailure.clear();
    Connsvc_GlobalsInit();
    long st = Connsvc_USB_Init();
    if (st < 0) {
        CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_ERROR, "Connsvc_USB_Init fail. status : %ld", st);
        Connsvc_USB_Deinit();  // nothing it started is left running
        return st;
    }
    st = Connsvc_Service_Init();
    if (st < 0) {
        CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_ERROR, "Connsvc_Service_Init fail. status : %ld", st);
        Connsvc_USB_Deinit();
        return st;
    }
    CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_NOTICE, " -- Status : 0x%08lx", static_cast<unsigned long>(st));
    return st;
}

void Connsvc_Cleanup() {
    Connsvc_USB_Deinit();
    Connsvc_Service_Deinit();
}

void Connsvc_SayGoodbye() {
    CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_NOTICE, "Send SayGoodbye");
    ConnSvc_WakeupAllSignal(&Global.GoodbyeEvent);
}

void Connsvc_WaitGoodbye() {
    CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_NOTICE, "Wait SayGoodbye");
    ConnSvc_WaitSignal(&Global.GoodbyeEvent);
    CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_NOTICE, "Accept SayGoodbye");
}
