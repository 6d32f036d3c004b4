; JAM: the processor stops.
        .segment "CODE"
        nop
        .byte $02
