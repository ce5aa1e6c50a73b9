// The small records that the stream code and the screen-sharing session hand each other on the
// stream notification bus. The poster creates a record, fills it and posts it as the
// notification's object (a shared pointer); observers read it and do not keep it.
#pragma once

#include <QString>
#include <cstdint>

// "StartRTSP_Req": where the phone's RTSP server is reachable.
struct Rtsp_Req {
    QString rtsp_ipaddr;  // dotted IPv4
    int rtsp_port = 0;
};

// "StartRTSP_Rsp": the session is set up (status 0) or the RTSP connection ended (-1).
struct Rtsp_Rsp {
    QString uibc_input_category_list;
    QString uibc_generic_cap_list;
    QString uibc_hidc_cap_list;
    int uibc_port = 0;
    int uibc_enable = 0;
    int resolution_width = 0;
    int resolution_height = 0;
    int status = 0;
};

// "StopRTSP_Rsp", "Status_Notification" and the answers to stream requests.
struct Rtsp_Status {
    int status = 0;
    int error_code = 0;  // nothing sets it
};

// "UIBC_Status": the phone's input back channel capabilities and setting.
struct UIBC_Status {
    QString uibc_input_category_list;
    QString uibc_generic_cap_list;
    QString uibc_hidc_cap_list;
    int uibc_port = 0;
    int uibc_enable = 0;
};

// "RTCP_Ind": the loss figures of one RTCP receiver report.
struct Rtcp_Ind {
    uint8_t rr_fraction_lost = 0;  // in 256ths
    int rr_packet_lost = 0;        // cumulative
};

// Status values of Rtsp_Rsp.status and Rtsp_Status.status.
enum RtspStatusValue : int {
    kRtspStatusOk = 0,
    kRtspStatusFirstPicture = 2,
    kRtspStatusConnectionEnded = -1,
    kRtspStatusRequestFailed = -2,
    kRtspStatusNoThread = -4,
    kRtspStatusDecodeEnded = -5,
};
