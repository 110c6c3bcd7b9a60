// The one translator from system socket and resolver failures to Winsock numbers.
#pragma once

// Records the Winsock number for the calling thread's last socket failure.
void SetNetLastError(int wsaError);

// The Winsock number of an errno value. A timed-out blocking call reports EAGAIN; the caller
// says so through timedOut, since Winsock reports it as WSAETIMEDOUT.
int WsaErrorFromErrno(int errnoValue, bool timedOut = false);

// The Winsock number of a getaddrinfo failure (errnoValue is read for EAI_SYSTEM).
int WsaErrorFromResolver(int resolverError, int errnoValue);
