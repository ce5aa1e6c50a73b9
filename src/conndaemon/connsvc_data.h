// Tunnels: TCP and UDP ports of a phone reached through sockets on 127.0.0.1, carried as CONN
// DATA messages over the phone's USB pipes. The phone-side requests that name a tunnel
// (CONNECT, DISCONNECT, DATA, CONNECTIONOPEN, CONNECTIONCLOSE) and the local server's
// CONNECTIONOPEN and CONNECTIONCLOSE requests land here.
#pragma once

#include <cstdint>

#include "conndaemon/connsvc_service.h"
#include "conndaemon/connsvc_usb.h"

// Closes every tunnel of the phone (its reset or removal): sockets and acceptors closed, no
// message to the phone.
void Connsvc_Data_DeviceCleanup(const ConnsvcUsbDevicePtr& device);

// The phone's tunnel requests (reader thread of the phone); each answers the phone itself.
long Connsvc_USB_ConnectReqHandler(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                   int length);
long Connsvc_USB_DisconnectReqHandler(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                      int length);
long Connsvc_USB_DataReqHandler(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message, int length);
long Connsvc_USB_ConnectionOpenReqHandler(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                          int length);
long Connsvc_USB_ConnectionCloseReqHandler(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                           int length);

// The local server's tunnel requests (dispatcher thread).
long Connsvc_Service_ConnectionOpenReqHandler(const ConnsvcServiceConnectionPtr& client,
                                              const std::uint8_t* message, int length);
long Connsvc_Service_ConnectionCloseReqHandler(const ConnsvcServiceConnectionPtr& client,
                                               const std::uint8_t* message, int length);

// Information dump of a phone's tunnels (INFORMATIONDUMP selectors 0 and 2).
void Connsvc_Data_Dump(const ConnsvcUsbDevicePtr& device);
