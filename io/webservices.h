// The web-service built-ins ("@webservices" groups): the XML-RPC and SOAP
// clients xmlrpccall and soapcall, their option sets, the message writers
// (a whole HTTP message as text, or written to a descriptor) and the
// message readers (from text, or from a descriptor such as a socket).
//
// Nothing waits inside an instruction. The client connects (bounded by its
// Timeout), sends, then receives without blocking: while the answer is not
// complete it answers 222 and keeps its progress on the value stack (the
// answer bytes, a 1-by-7 row [received, timeout, debug, slot, start,
// generation, 0] and a Token of the bytes received). An answer is complete
// when the peer closes, or when the body of its Content-Length (or the last
// chunk of a chunked body) has arrived; the Timeout bounds the whole
// exchange (206). Its socket lives in a table of the class, named in the
// row by slot and generation, so a row left behind by an abandoned call
// never reaches another socket; the break keys close every waiting call's
// socket, a removed thread's waiting call has its socket closed with the
// thread ("+threadremove"), and one abandoned otherwise is closed by the
// next call once its time-out has passed.
//
// A reader on a descriptor collects the raw message bytes on the value
// stack the same way (222 while the message is incomplete, the socket's
// read clock giving its Timeout), then parses them from memory, so a slow
// peer never holds up the machine. Readers and writers move the bytes of a
// socket unconverted, whatever its text mode.
//
// URLs: "http://host[:port][/path]" (the scheme in any case); any other
// "scheme://" is refused (51), so a request never goes in clear to a host
// the user did not name. Without a scheme the URL is the path, sent to the
// Server option's host (the local machine when empty).
#pragma once
#include <cstdint>

#include "engine/builtin.h"

const BuiltinEntry* webServiceRows();

// For the host: every client socket closed (at exit).
void closeAllClientSockets();
