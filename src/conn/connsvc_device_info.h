// The host's identity: a fresh random (version 4) UUID text per run.
#pragma once

// Zeroes `size` bytes and writes the 36-character lowercase UUID text;
// `size` must be at least 37 (returns -4 otherwise, 0 on success).
long ConnSvc_Suid_Generate(unsigned char* buffer, unsigned long size);

// Checks its arguments in order ("pSuid is NULL", "SuidSize is 0",
// "pLocalName is NULL", "LocalNameSize is 0": -4), zeroes the local name
// (the host name stays empty) and generates the SUID. 0 on success.
long ConnSvc_DeviceInfo_Local(unsigned char* pSuid, unsigned long SuidSize, unsigned char* pLocalName,
                              unsigned long LocalNameSize);
