// The one file of a shared precompiled header's host target (tv_shared_pch_hosts in
// cmake/TvHelpers.cmake): it compiles the header for the whole build and holds no code.
