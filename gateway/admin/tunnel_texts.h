/*
 * Holds fixed strings and printf-style formats, with no logic of its own. In the formats, the
 * conversions set the number, order and type of the arguments: %d and %i take an int, %s a
 * NUL-terminated string. Changing one means changing each call that uses it, since the constant's
 * type does not tie the two together.
 */
#pragma once
// Texts of the business-hall tunnel: gate log lines and console notes.

namespace tevo::gateway::tunnel_text {

inline constexpr char kClientClosedToken[] = "client close http socket!\n";
inline constexpr char kTokenRecvError[] = "recv http token error[%d]!\n";
inline constexpr char kTokenRefused[] = "check client http token error!\r\n";
// Has no line end, like the two "HTTP SSL连接失败" texts below; most others carry "\n" or "\r\n"
// themselves. The %s comes first and runs straight into the text.
inline constexpr char kNewSslFailed[] = "%s创建新的HTTP_SSL会话失败!";
inline constexpr char kSslConnectStart[] = "HTTP Da_ssl_Connect !\r\n";
// Two integers, in this order: the return value, then the error.
inline constexpr char kSslConnectFailed[] = "HTTP SSL_connect() return %i,error:%i \r\n";
inline constexpr char kHandshakeError[] = "HTTP client hand shake error code: %s\r\n";
// Takes the reason as a string; the next format has the same wording but takes a number.
inline constexpr char kSslFailedText[] = "HTTP SSL连接失败: %s";
inline constexpr char kSslFailedCode[] = "HTTP SSL连接失败: %i";
inline constexpr char kUserStop[] = "User stop TEVOGate servcie \r\n";
inline constexpr char kSslConnectOk[] = "HTTP ssl_Connect OK!\r\n";
inline constexpr char kCreateSslError[] = "Create http Ssl error!\r\n";
inline constexpr char kEndOnTimeout[] = "End HTTP Thread is Happend!\r\n";
inline constexpr char kEndOnReadable[] = "End HTTP Thread is Happend and readfds is signaled!\r\n";
inline constexpr char kServerClosedOnWrite[] =
    "http[%d]: recv clt data and send to server,server active close socket!\r\n";
// The number in brackets comes first and the error second; swapped arguments would still compile,
// as both are integers.
inline constexpr char kSslWriteError[] = "http[%d]:recv clt data and send to server,ssl write error,errno:%d!\r\n";
inline constexpr char kClientClosed[] = "http[%d]: recv clt socket data, clt active close socket!\r\n";
inline constexpr char kClientRecvError[] = "http[%d] clt socket  recv error:%d!\r\n";
inline constexpr char kClientClosedOnSend[] = "http[%d]:ssl sock recv ssl data and send to clt, clt active close socket!\r\n";
inline constexpr char kClientSendError[] = "http[%d]:ssl sock recv ssl data and send to clt error:%d!\r\n";
inline constexpr char kServerClosed[] = "http[%d]:ssl sock active close!\r\n";
inline constexpr char kServerRecvError[] = "http[%d]:ssl sock recv data error:%d!\r\n";
// Differs from kRemoveFailed only in the ending, pos=NULL against pos=-1, which is what tells the
// two cases apart in the output.
inline constexpr char kRemoveNoPos[] = "removefromhttpthread table error:pos=NULL\r\n";
inline constexpr char kRemoveOk[] = "removefromhttpthread table is ok!\r\n";
inline constexpr char kRemoveFailed[] = "removefromhttpthread table error:pos=-1\r\n";
inline constexpr char kEndAll[] = "EndHttpSession:%d!\r\n";
inline constexpr char kNoTunnels[] = "No Http Threads in Gate!\r\n";
inline constexpr char kEndPass[] = "end NO.%d\r\n";
inline constexpr char kEndAllDone[] = "EndAllHttpSession return TRUE!\r\n";

}  // namespace tevo::gateway::tunnel_text
