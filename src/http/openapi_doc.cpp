/*
 * Holds the service's OpenAPI 2.0 description as one JSON text and hands out a view of it, which
 * the "/swagger/" route sends as "doc.json". Nothing here parses the text, so a missing comma or a
 * wrong reference still compiles and shows up only in the viewer or another reader of the
 * document. Operations sit under "paths" and point by "$ref" to the shared shapes under
 * "definitions"; a definition that is renamed must be renamed in every reference too.
 */
#include "http/openapi.hpp"

namespace http {

// The service description, kept as written; it is not generated from the route table.
std::string_view ReadDoc() {
    // The json delimiter is needed: the text contains a closing parenthesis right before a quote,
    // as in "the workbook (xlsx)", which would end a plain raw string there. Backslashes reach the
    // reader unchanged, so \"1\" is a JSON escape and must stay. Path keys must be unique, and a
    // trailing slash makes another key: "/authdata/menus" holds get and post, "/authdata/menus/"
    // holds put and delete, and roles and users follow the same split. Each operation except
    // "/auth" lists the token header itself, so a new one behind the login needs its own entry.
    static constexpr std::string_view kDoc = R"json({
    "swagger": "2.0",
    "info": {
        "description": "The HTTP API of the TMR feeding-management server: logins and tokens, and the generic data endpoints that read and write by statement name.",
        "title": "TMR feeding server API",
        "contact": {
            "name": "TMR feeding server"
        },
        "license": {},
        "version": "1.1.2"
    },
    "basePath": "/",
    "paths": {
        "/auth": {
            "post": {
                "tags": [
                    "login"
                ],
                "summary": "Log in",
                "description": "Checks the user name and the password digest and answers a token.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "body",
                        "name": "user",
                        "description": "user name and password",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/auth.Login"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the envelope with the token",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/authdata/GetRoleMenus": {
            "post": {
                "tags": [
                    "roles"
                ],
                "summary": "Menus of a role",
                "description": "The menu tree that a role may use.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "request",
                        "description": "the generic request body",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Request"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/authdata/menus": {
            "get": {
                "tags": [
                    "menus"
                ],
                "summary": "Menus",
                "description": "Every menu.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            },
            "post": {
                "tags": [
                    "menus"
                ],
                "summary": "Add a menu",
                "description": "Adds a menu.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "menu",
                        "description": "the menu",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Record"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/authdata/menus/": {
            "put": {
                "tags": [
                    "menus"
                ],
                "summary": "Edit a menu",
                "description": "Changes a menu.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "menu",
                        "description": "the menu",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Record"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            },
            "delete": {
                "tags": [
                    "menus"
                ],
                "summary": "Remove menus",
                "description": "Removes menus by id.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "ids",
                        "description": "the ids",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Ids"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/authdata/roles": {
            "get": {
                "tags": [
                    "roles"
                ],
                "summary": "Roles",
                "description": "Every role.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            },
            "post": {
                "tags": [
                    "roles"
                ],
                "summary": "Add a role",
                "description": "Adds a role.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "role",
                        "description": "the role",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Record"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/authdata/roles/": {
            "put": {
                "tags": [
                    "roles"
                ],
                "summary": "Edit a role",
                "description": "Changes a role.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "role",
                        "description": "the role",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Record"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            },
            "delete": {
                "tags": [
                    "roles"
                ],
                "summary": "Remove roles",
                "description": "Removes roles by id.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "ids",
                        "description": "the ids",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Ids"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/authdata/userinfo": {
            "get": {
                "tags": [
                    "users"
                ],
                "summary": "The logged-in user",
                "description": "The user of the token with its roles.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/authdata/users": {
            "get": {
                "tags": [
                    "users"
                ],
                "summary": "Users",
                "description": "Every user.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            },
            "post": {
                "tags": [
                    "users"
                ],
                "summary": "Add a user",
                "description": "Adds a user.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "user",
                        "description": "the user",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Record"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/authdata/users/": {
            "put": {
                "tags": [
                    "users"
                ],
                "summary": "Edit a user",
                "description": "Changes a user.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "user",
                        "description": "the user",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Record"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            },
            "delete": {
                "tags": [
                    "users"
                ],
                "summary": "Remove users",
                "description": "Removes users by id.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "ids",
                        "description": "the ids",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Ids"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/data/GetDataByNameForm": {
            "post": {
                "tags": [
                    "data"
                ],
                "summary": "Query by name from form fields",
                "description": "Runs the named statement with its parameters from form fields; page \"1\" pages with pageNum and pageSize, page \"xlsx\" downloads a workbook.",
                "consumes": [
                    "multipart/form-data"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "formData",
                        "name": "name",
                        "description": "statement name",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "formData",
                        "name": "page",
                        "description": "\"1\", \"xlsx\" or empty",
                        "required": false,
                        "type": "string"
                    },
                    {
                        "in": "formData",
                        "name": "pageNum",
                        "description": "page number",
                        "required": false,
                        "type": "string"
                    },
                    {
                        "in": "formData",
                        "name": "pageSize",
                        "description": "rows per page",
                        "required": false,
                        "type": "string"
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the form envelope {code, errorNo, message, results, success}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/data/GetDataByNames": {
            "post": {
                "tags": [
                    "data"
                ],
                "summary": "Several queries by name",
                "description": "Runs several named statements and answers each result under its name.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "requests",
                        "description": "a list of generic request bodies",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Requests"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/data/ImportExcel": {
            "post": {
                "tags": [
                    "data"
                ],
                "summary": "Import a workbook",
                "description": "Checks every row of one sheet and runs the named statements for the rows that pass.",
                "consumes": [
                    "multipart/form-data"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "formData",
                        "name": "file",
                        "description": "the workbook (xlsx)",
                        "required": true,
                        "type": "file"
                    },
                    {
                        "in": "formData",
                        "name": "name",
                        "description": "statement names, comma-separated",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "formData",
                        "name": "sheetname",
                        "description": "the sheet",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "formData",
                        "name": "pastureid",
                        "description": "the farm",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "formData",
                        "name": "requiredParams",
                        "description": "columns that must be filled",
                        "required": false,
                        "type": "string"
                    },
                    {
                        "in": "formData",
                        "name": "dateParams",
                        "description": "columns that hold dates",
                        "required": false,
                        "type": "string"
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the envelope with the failed rows and the counts",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/data/PostDataByName": {
            "post": {
                "tags": [
                    "data"
                ],
                "summary": "Write by name",
                "description": "Runs one named write statement with its parameters.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "request",
                        "description": "the generic request body",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Request"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/data/PostDataByNameForm": {
            "post": {
                "tags": [
                    "data"
                ],
                "summary": "Write by name from form fields",
                "description": "Runs one named write statement with its parameters from form fields.",
                "consumes": [
                    "multipart/form-data"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "formData",
                        "name": "name",
                        "description": "statement name",
                        "required": true,
                        "type": "string"
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the form envelope {code, errorNo, message, results, success}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/data/PostDatasByName": {
            "post": {
                "tags": [
                    "data"
                ],
                "summary": "Several writes by name",
                "description": "Runs several named write statements in one transaction.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "requests",
                        "description": "a list of generic request bodies",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Requests"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        },
        "/data/getdata": {
            "post": {
                "tags": [
                    "data"
                ],
                "summary": "Query by name",
                "description": "Runs the named statement and answers a page of rows.",
                "consumes": [
                    "application/json"
                ],
                "produces": [
                    "application/json"
                ],
                "parameters": [
                    {
                        "in": "header",
                        "name": "token",
                        "description": "the token given by the login",
                        "required": true,
                        "type": "string"
                    },
                    {
                        "in": "body",
                        "name": "request",
                        "description": "the generic request body",
                        "required": true,
                        "schema": {
                            "$ref": "#/definitions/api.Request"
                        }
                    }
                ],
                "responses": {
                    "200": {
                        "description": "the reply envelope {code, data, msg}",
                        "schema": {
                            "$ref": "#/definitions/app.Response"
                        }
                    }
                }
            }
        }
    },
    "definitions": {
        "app.Response": {
            "type": "object",
            "properties": {
                "code": {
                    "type": "integer",
                    "description": "the HTTP status"
                },
                "data": {
                    "type": "object",
                    "description": "the payload"
                },
                "msg": {
                    "type": "string",
                    "description": "the text of the reply code"
                }
            }
        },
        "auth.Login": {
            "type": "object",
            "required": [
                "username",
                "password"
            ],
            "properties": {
                "username": {
                    "type": "string"
                },
                "password": {
                    "type": "string"
                }
            }
        },
        "api.Request": {
            "type": "object",
            "required": [
                "name"
            ],
            "properties": {
                "name": {
                    "type": "string",
                    "description": "statement name"
                },
                "offset": {
                    "type": "integer",
                    "description": "page number, counted from 1"
                },
                "pagecount": {
                    "type": "integer",
                    "description": "rows per page"
                },
                "returntype": {
                    "type": "string",
                    "enum": [
                        "map",
                        "list",
                        "listlist",
                        "xlsx"
                    ]
                },
                "parammaps": {
                    "type": "object",
                    "description": "parameter values by name"
                },
                "params": {
                    "type": "array",
                    "items": {
                        "type": "string"
                    },
                    "description": "parameter values in placeholder order"
                }
            }
        },
        "api.Requests": {
            "type": "array",
            "items": {
                "$ref": "#/definitions/api.Request"
            }
        },
        "api.Record": {
            "type": "object",
            "additionalProperties": true
        },
        "api.Ids": {
            "type": "array",
            "items": {
                "type": "integer"
            }
        }
    }
}
)json";
    // The view points at a string literal, which lives as long as the program, so it stays valid
    // after the return and concurrent calls only read it. No copy is made here; a caller that
    // needs a std::string builds one, as the "/doc.json" branch of the route does for each
    // request.
    return kDoc;
}

}  // namespace http
