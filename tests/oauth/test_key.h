// A throwaway RSA key for the client assertion tests (both PEM forms) and
// the RS256 signature OpenSSL gives of kSignedText with it.
#pragma once

constexpr const char* kTestKeyPkcs8 =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIICdgIBADANBgkqhkiG9w0BAQEFAASCAmAwggJcAgEAAoGBAL0W9/EkekMKEBHN\n"
    "DHTvLZK4cw7fgot9nFtWcURTpFOMu106IDaAodcZ6J5wcpL/UE0gVgv2yf3oawmv\n"
    "kGArB/0O03O6HrEP4BUhYmVywhBqgYkCIV//qoIwjzXsoLOqKL0w2AdLTFkflEeQ\n"
    "M4pWVNlcAxB16Q2m+r/0GsdYi8URAgMBAAECgYBlMaKVYeEweXUqIaNV/R5Vk/K3\n"
    "dfRGNH31/6f0WhLqR7mJ5e6RXHvAQvRTvngCpTJTZEfIdVWaVcTa1SMd5EmMPbRe\n"
    "GG/x8PlL1VTZDHoL2ucqwIPrfvRL+n5xdbTeegv3s56j4HVSZc2UNvnJnD0l5ZZY\n"
    "HBV5I6aoMOELTY5f8QJBAPwK5pI/LMQ9E9NZYGmLha2tNijU02q+/DEgb75UB9kJ\n"
    "uacA93Qx2KeSPhcTZGzb/vocbDJj0zHdzaeRfvzE+u0CQQDADwZ5kjtGtybj8hkM\n"
    "Mpr2u5FWojQcV01HPr8kul/t3JKCF+GXuWzkTAjmV2evBAI4/sgoTEeJVxtHf4l9\n"
    "rto1AkEApfsrws311jn+z2WBl6A5ZZm3HAakQB0MCfI5hJbkICtGZtO9InkdG6W0\n"
    "XA/6R7JNZTrIihqxX5qZL6wie6XhNQJAQ8fJuDP0eYN/1SiG0Hg3mmYd594819ez\n"
    "rTYmzTZ9TnvutLzq39oP5Q40gd5M+EZI5oZ8a0RoZr74IKaRBmskFQJATweruVAD\n"
    "XRf6fcOdeRbHNdMaVk3e4ouVc7GRpxZRZf3bT+jRF46DQlfsmdIxXoKlWelx47pr\n"
    "CO6UR4MNMmTAYQ==\n"
    "-----END PRIVATE KEY-----\n"
    ;
constexpr const char* kTestKeyPkcs1 =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICXAIBAAKBgQC9FvfxJHpDChARzQx07y2SuHMO34KLfZxbVnFEU6RTjLtdOiA2\n"
    "gKHXGeiecHKS/1BNIFYL9sn96GsJr5BgKwf9DtNzuh6xD+AVIWJlcsIQaoGJAiFf\n"
    "/6qCMI817KCzqii9MNgHS0xZH5RHkDOKVlTZXAMQdekNpvq/9BrHWIvFEQIDAQAB\n"
    "AoGAZTGilWHhMHl1KiGjVf0eVZPyt3X0RjR99f+n9FoS6ke5ieXukVx7wEL0U754\n"
    "AqUyU2RHyHVVmlXE2tUjHeRJjD20Xhhv8fD5S9VU2Qx6C9rnKsCD6370S/p+cXW0\n"
    "3noL97Oeo+B1UmXNlDb5yZw9JeWWWBwVeSOmqDDhC02OX/ECQQD8CuaSPyzEPRPT\n"
    "WWBpi4WtrTYo1NNqvvwxIG++VAfZCbmnAPd0Mdinkj4XE2Rs2/76HGwyY9Mx3c2n\n"
    "kX78xPrtAkEAwA8GeZI7Rrcm4/IZDDKa9ruRVqI0HFdNRz6/JLpf7dySghfhl7ls\n"
    "5EwI5ldnrwQCOP7IKExHiVcbR3+Jfa7aNQJBAKX7K8LN9dY5/s9lgZegOWWZtxwG\n"
    "pEAdDAnyOYSW5CArRmbTvSJ5HRultFwP+keyTWU6yIoasV+amS+sInul4TUCQEPH\n"
    "ybgz9HmDf9UohtB4N5pmHefePNfXs602Js02fU577rS86t/aD+UONIHeTPhGSOaG\n"
    "fGtEaGa++CCmkQZrJBUCQE8Hq7lQA10X+n3DnXkWxzXTGlZN3uKLlXOxkacWUWX9\n"
    "20/o0ReOg0JX7JnSMV6CpVnpceO6awjulEeDDTJkwGE=\n"
    "-----END RSA PRIVATE KEY-----\n"
    ;
constexpr const char* kSignedText = "vexor signs this";
constexpr const char* kSignedTextRs256 =
    "Mm1o6ezId4ehkSCsREEjVUgrzQsnjjxugIpwq9dLnUJrwZ3sPzCGrxp7-iAKC0lNtTB_OLZBTZHJzVrAafuUxCl_KblKsC99rhl2PPToTu3sjDJebKfy9q8ZT8obhtq1CEuTAp48kpVvELlHQmBnnjUP7ehX2wvbcm0X3USA_64";
